package main

import (
	"net"
	"os"
	"path/filepath"
	"reflect"
	"strings"
	"testing"

	"github.com/oschwald/maxminddb-golang"
	"google.golang.org/protobuf/encoding/protowire"
)

// Read back with the MaxMind reader the proxy core itself uses.
func lookupCode(t *testing.T, path, ip string) string {
	t.Helper()
	db, err := maxminddb.Open(path)
	if err != nil {
		t.Fatalf("open %s: %v", path, err)
	}
	defer db.Close()
	var record struct {
		Country struct {
			IsoCode string `maxminddb:"iso_code"`
		} `maxminddb:"country"`
	}
	if err := db.Lookup(net.ParseIP(ip), &record); err != nil {
		t.Fatalf("lookup %s: %v", ip, err)
	}
	return record.Country.IsoCode
}

func TestCountryCodes(t *testing.T) {
	cases := []struct {
		name string
		args []string
		want map[string]string
	}{
		{
			name: "defaults",
			want: map[string]string{
				"127.77.1.2":  "CN",
				"127.0.0.1":   "PRIVATE",
				"127.78.0.1":  "PRIVATE",
				"10.1.2.3":    "PRIVATE",
				"172.20.0.1":  "PRIVATE",
				"192.168.1.1": "PRIVATE",
				"::1":         "PRIVATE",
				"fd00::5":     "PRIVATE",
				"203.0.113.7": "",
				"8.8.8.8":     "",
			},
		},
		{
			name: "given networks replace the default",
			args: []string{"-cn-cidr", "192.0.2.0/24", "-cn-cidr", "2001:db8::/32"},
			want: map[string]string{
				"192.0.2.9":   "CN",
				"2001:db8::1": "CN",
				"127.77.1.2":  "PRIVATE",
				"192.0.3.1":   "",
			},
		},
		{
			name: "the narrower network wins where they overlap",
			args: []string{"-cn-cidr", "10.0.0.0/7", "-cn-cidr", "127.77.0.0/16"},
			want: map[string]string{
				"10.1.2.3":   "PRIVATE",
				"11.0.0.1":   "CN",
				"127.77.0.1": "CN",
			},
		},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			dir := t.TempDir()
			if err := run(append([]string{"-out", dir}, tc.args...)); err != nil {
				t.Fatal(err)
			}
			path := filepath.Join(dir, countryMMDBName)
			for ip, want := range tc.want {
				if got := lookupCode(t, path, ip); got != want {
					t.Errorf("%s: code %q, want %q", ip, got, want)
				}
			}
		})
	}
}

type decodedSite struct {
	code    string
	domains []string
}

// decodeGeoSite parses GeoSite.dat and also checks the layout the core's
// streaming reader depends on: every entry opens with its country_code.
func decodeGeoSite(t *testing.T, data []byte) []decodedSite {
	t.Helper()
	var sites []decodedSite
	for len(data) > 0 {
		num, typ, n := protowire.ConsumeTag(data)
		if n < 0 || num != listEntryField || typ != protowire.BytesType {
			t.Fatalf("list entry tag: field %d type %d", num, typ)
		}
		entry, m := protowire.ConsumeBytes(data[n:])
		if m < 0 {
			t.Fatal("truncated list entry")
		}
		data = data[n+m:]
		var site decodedSite
		for first := true; len(entry) > 0; first = false {
			num, typ, n := protowire.ConsumeTag(entry)
			value, m := protowire.ConsumeBytes(entry[n:])
			if n < 0 || m < 0 || typ != protowire.BytesType {
				t.Fatal("malformed site entry")
			}
			entry = entry[n+m:]
			switch {
			case num == siteCodeField && first:
				site.code = string(value)
			case num == siteDomainField && !first:
				site.domains = append(site.domains, decodeDomain(t, value))
			default:
				t.Fatalf("field %d out of place (first=%v)", num, first)
			}
		}
		sites = append(sites, site)
	}
	return sites
}

func decodeDomain(t *testing.T, data []byte) string {
	t.Helper()
	num, _, n := protowire.ConsumeTag(data)
	kind, m := protowire.ConsumeVarint(data[n:])
	if num != domainTypeField || n < 0 || m < 0 || kind != domainTypeSuffix {
		t.Fatalf("domain type field %d value %d", num, kind)
	}
	data = data[n+m:]
	num, _, n = protowire.ConsumeTag(data)
	value, m := protowire.ConsumeBytes(data[n:])
	if num != domainValueField || n < 0 || m < 0 {
		t.Fatalf("domain value field %d", num)
	}
	return string(value)
}

func TestGeoSiteLists(t *testing.T) {
	cases := []struct {
		name string
		args []string
		want []decodedSite
	}{
		{
			name: "defaults",
			want: []decodedSite{{"CN", []string{"domestic.test"}}, {"PRIVATE", []string{"localhost"}}},
		},
		{
			name: "given domains replace the default",
			args: []string{"-cn-domain", "a.test", "-cn-domain", "b.test"},
			want: []decodedSite{{"CN", []string{"a.test", "b.test"}}, {"PRIVATE", []string{"localhost"}}},
		},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			dir := t.TempDir()
			if err := run(append([]string{"-out", dir}, tc.args...)); err != nil {
				t.Fatal(err)
			}
			data, err := os.ReadFile(filepath.Join(dir, geoSiteName))
			if err != nil {
				t.Fatal(err)
			}
			if got := decodeGeoSite(t, data); !reflect.DeepEqual(got, tc.want) {
				t.Errorf("lists %+v, want %+v", got, tc.want)
			}
		})
	}
}

func TestRefusedArguments(t *testing.T) {
	cases := []struct {
		name, wantInError string
		args              []string
	}{
		{"no folder", "usage", nil},
		{"stray argument", "usage", []string{"-out", "x", "extra"}},
		{"bad network", "-cn-cidr", []string{"-out", "x", "-cn-cidr", "127.77.0.0"}},
		{"bad domain", "-cn-domain", []string{"-out", "x", "-cn-domain", "a b.test"}},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			dir := t.TempDir()
			args := tc.args
			for i, arg := range args {
				if arg == "x" {
					args[i] = filepath.Join(dir, "out")
				}
			}
			err := run(args)
			if err == nil || !strings.Contains(err.Error(), tc.wantInError) {
				t.Fatalf("error %v, want one naming %q", err, tc.wantInError)
			}
			if _, statErr := os.Stat(filepath.Join(dir, "out")); statErr == nil {
				t.Error("the output folder was created for refused arguments")
			}
		})
	}
}
