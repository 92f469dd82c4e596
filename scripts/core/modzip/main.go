// Command modzip checks a Go module zip against a pinned h1: hash and, only
// when it matches, unpacks the module's files into a new folder. The folder
// then holds exactly the bytes that were hashed.
//
//	modzip -zip FILE -prefix MODULE@VERSION/ -sum h1:... -out DIR
package main

import (
	"archive/zip"
	"crypto/sha256"
	"encoding/base64"
	"errors"
	"flag"
	"fmt"
	"io"
	"os"
	"path/filepath"
	"sort"
	"strings"
)

func main() {
	zipPath := flag.String("zip", "", "module zip from the Go module cache")
	prefix := flag.String("prefix", "", "path prefix of every file in the zip: MODULE@VERSION/")
	sum := flag.String("sum", "", "pinned h1: hash of the module zip")
	out := flag.String("out", "", "folder to create and unpack into")
	flag.Parse()
	if *zipPath == "" || *prefix == "" || *sum == "" || *out == "" || flag.NArg() != 0 {
		fmt.Fprintln(os.Stderr, "usage: modzip -zip FILE -prefix MODULE@VERSION/ -sum h1:... -out DIR")
		os.Exit(2)
	}
	if err := run(*zipPath, *prefix, *sum, *out); err != nil {
		fmt.Fprintln(os.Stderr, "modzip:", err)
		os.Exit(1)
	}
}

func run(zipPath, prefix, sum, out string) error {
	archive, err := zip.OpenReader(zipPath)
	if err != nil {
		return err
	}
	defer archive.Close()
	got, err := hashZip(&archive.Reader)
	if err != nil {
		return err
	}
	if got != sum {
		return fmt.Errorf("%s has hash %s, not the pinned %s", zipPath, got, sum)
	}
	return unpack(&archive.Reader, prefix, out)
}

// hashZip computes the Go module hash "h1:": SHA-256 over the sorted lines
// "<hex sha256 of file>  <name>\n" of every file in the zip, in base64.
func hashZip(archive *zip.Reader) (string, error) {
	files := make(map[string]*zip.File, len(archive.File))
	names := make([]string, 0, len(archive.File))
	for _, file := range archive.File {
		if strings.Contains(file.Name, "\n") {
			return "", fmt.Errorf("file name with a line feed: %q", file.Name)
		}
		files[file.Name] = file
		names = append(names, file.Name)
	}
	sort.Strings(names)
	summary := sha256.New()
	for _, name := range names {
		contentHash, err := hashFile(files[name])
		if err != nil {
			return "", err
		}
		fmt.Fprintf(summary, "%x  %s\n", contentHash, name)
	}
	return "h1:" + base64.StdEncoding.EncodeToString(summary.Sum(nil)), nil
}

func hashFile(file *zip.File) ([]byte, error) {
	reader, err := file.Open()
	if err != nil {
		return nil, err
	}
	defer reader.Close()
	hash := sha256.New()
	if _, err := io.Copy(hash, reader); err != nil {
		return nil, err
	}
	return hash.Sum(nil), nil
}

func unpack(archive *zip.Reader, prefix, out string) error {
	if err := os.Mkdir(out, 0o755); err != nil {
		return err
	}
	for _, file := range archive.File {
		rel, ok := strings.CutPrefix(file.Name, prefix)
		if !ok || !filepath.IsLocal(rel) {
			return fmt.Errorf("zip entry %q lies outside %s", file.Name, prefix)
		}
		if err := unpackFile(file, filepath.Join(out, filepath.FromSlash(rel))); err != nil {
			return err
		}
	}
	return nil
}

func unpackFile(file *zip.File, target string) error {
	if err := os.MkdirAll(filepath.Dir(target), 0o755); err != nil {
		return err
	}
	reader, err := file.Open()
	if err != nil {
		return err
	}
	defer reader.Close()
	writer, err := os.OpenFile(target, os.O_WRONLY|os.O_CREATE|os.O_EXCL, 0o644)
	if err != nil {
		return err
	}
	_, copyErr := io.Copy(writer, reader)
	return errors.Join(copyErr, writer.Close())
}
