// Command geodata writes the small geodata files the proxy core needs to
// start without network access: Country.mmdb (MaxMind country format) and
// GeoSite.dat (the core's geosite protobuf list).
//
//	geodata -out DIR [-cn-cidr CIDR ...] [-cn-domain DOMAIN ...]
//
// Given -cn-cidr or -cn-domain flags replace the default CN entries.
package main

import (
	"flag"
	"fmt"
	"net/netip"
	"os"
	"path/filepath"
	"strings"
)

// Loopback-only by default, so tests that rely on "GEOIP,CN" never need
// traffic outside the machine.
var defaultCNCIDRs = []string{"127.77.0.0/16"}

var defaultCNDomains = []string{"domestic.test"}

type listFlag []string

func (l *listFlag) String() string { return strings.Join(*l, ",") }

func (l *listFlag) Set(value string) error {
	*l = append(*l, value)
	return nil
}

func main() {
	if err := run(os.Args[1:]); err != nil {
		fmt.Fprintln(os.Stderr, "geodata:", err)
		os.Exit(1)
	}
}

func run(args []string) error {
	flags := flag.NewFlagSet("geodata", flag.ContinueOnError)
	outDir := flags.String("out", "", "folder to write Country.mmdb and GeoSite.dat into")
	var cnCIDRs, cnDomains listFlag
	flags.Var(&cnCIDRs, "cn-cidr", "network that counts as CN (repeatable; default 127.77.0.0/16)")
	flags.Var(&cnDomains, "cn-domain", "domain (and its subdomains) in the geosite list cn (repeatable; default domestic.test)")
	if err := flags.Parse(args); err != nil {
		return err
	}
	if *outDir == "" || flags.NArg() != 0 {
		return fmt.Errorf("usage: geodata -out DIR [-cn-cidr CIDR ...] [-cn-domain DOMAIN ...]")
	}
	if len(cnCIDRs) == 0 {
		cnCIDRs = defaultCNCIDRs
	}
	if len(cnDomains) == 0 {
		cnDomains = defaultCNDomains
	}

	cn, err := parsePrefixes(cnCIDRs)
	if err != nil {
		return err
	}
	if err := checkDomains(cnDomains); err != nil {
		return err
	}
	if err := os.MkdirAll(*outDir, 0o755); err != nil {
		return err
	}
	if err := writeCountryMMDB(filepath.Join(*outDir, countryMMDBName), cn); err != nil {
		return fmt.Errorf("writing %s: %w", countryMMDBName, err)
	}
	lists := []siteList{
		{code: "CN", domains: cnDomains},
		{code: "PRIVATE", domains: privateDomains},
	}
	if err := writeGeoSite(filepath.Join(*outDir, geoSiteName), lists); err != nil {
		return fmt.Errorf("writing %s: %w", geoSiteName, err)
	}
	return nil
}

func parsePrefixes(texts []string) ([]netip.Prefix, error) {
	prefixes := make([]netip.Prefix, 0, len(texts))
	for _, text := range texts {
		prefix, err := netip.ParsePrefix(text)
		if err != nil {
			return nil, fmt.Errorf("-cn-cidr %q: %w", text, err)
		}
		prefixes = append(prefixes, prefix.Masked())
	}
	return prefixes, nil
}

func checkDomains(domains []string) error {
	for _, domain := range domains {
		if domain == "" || strings.ContainsAny(domain, " \t\r\n/") {
			return fmt.Errorf("-cn-domain %q is not a domain name", domain)
		}
	}
	return nil
}
