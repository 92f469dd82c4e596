// Command testcert writes a self-signed TLS certificate and its key for the tests' stand-in
// servers (a relay server's TLS, the handshake target of a REALITY relay) and prints the
// certificate's SHA-256 fingerprint in hex, the form a pinned client is given.
//
//	testcert -name NAME -cert FILE -key FILE
package main

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/sha256"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/hex"
	"encoding/pem"
	"flag"
	"fmt"
	"math/big"
	"os"
	"time"
)

func main() {
	name := flag.String("name", "", "DNS name the certificate is for")
	certPath := flag.String("cert", "", "PEM file for the certificate")
	keyPath := flag.String("key", "", "PEM file for the private key")
	flag.Parse()
	if *name == "" || *certPath == "" || *keyPath == "" || flag.NArg() != 0 {
		fmt.Fprintln(os.Stderr, "usage: testcert -name NAME -cert FILE -key FILE")
		os.Exit(2)
	}
	fingerprint, err := write(*name, *certPath, *keyPath)
	if err != nil {
		fmt.Fprintln(os.Stderr, "testcert:", err)
		os.Exit(1)
	}
	fmt.Println(fingerprint)
}

func write(name, certPath, keyPath string) (string, error) {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		return "", err
	}
	serial, err := rand.Int(rand.Reader, big.NewInt(1<<62))
	if err != nil {
		return "", err
	}
	template := x509.Certificate{
		SerialNumber: serial,
		Subject:      pkix.Name{CommonName: name},
		DNSNames:     []string{name},
		NotBefore:    time.Now().Add(-time.Hour),
		NotAfter:     time.Now().Add(24 * time.Hour),
		KeyUsage:     x509.KeyUsageDigitalSignature,
		ExtKeyUsage:  []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth},
	}
	der, err := x509.CreateCertificate(rand.Reader, &template, &template, &key.PublicKey, key)
	if err != nil {
		return "", err
	}
	keyDER, err := x509.MarshalECPrivateKey(key)
	if err != nil {
		return "", err
	}
	if err := os.WriteFile(certPath, pem.EncodeToMemory(&pem.Block{Type: "CERTIFICATE", Bytes: der}), 0o644); err != nil {
		return "", err
	}
	if err := os.WriteFile(keyPath, pem.EncodeToMemory(&pem.Block{Type: "EC PRIVATE KEY", Bytes: keyDER}), 0o600); err != nil {
		return "", err
	}
	sum := sha256.Sum256(der)
	return hex.EncodeToString(sum[:]), nil
}
