package main

import (
	"net"
	"net/netip"
	"os"
	"sort"

	"github.com/maxmind/mmdbwriter"
	"github.com/maxmind/mmdbwriter/mmdbtype"
)

const countryMMDBName = "Country.mmdb"

// The core lower-cases the iso_code it finds, so "PRIVATE" answers the rule
// GEOIP,private and "CN" answers GEOIP,CN.
const privateCode = "PRIVATE"

var privateNetworks = []string{
	"0.0.0.0/8",
	"10.0.0.0/8",
	"100.64.0.0/10",
	"127.0.0.0/8",
	"169.254.0.0/16",
	"172.16.0.0/12",
	"192.168.0.0/16",
	"224.0.0.0/4",
	"240.0.0.0/4",
	"::/127",
	"fc00::/7",
	"fe80::/10",
	"ff00::/8",
}

type countryNetwork struct {
	prefix netip.Prefix
	code   string
}

// writeCountryMMDB writes a MaxMind country database in which the CN
// networks carry "CN" and the private networks "PRIVATE". Each address has
// one code: where a CN network lies inside a private one (127.77.0.0/16 in
// 127.0.0.0/8), the narrower network wins.
func writeCountryMMDB(path string, cn []netip.Prefix) error {
	writer, err := mmdbwriter.New(mmdbwriter.Options{
		DatabaseType:            "quillon-test-Country",
		Description:             map[string]string{"en": "Country codes for offline tests"},
		Languages:               []string{"en"},
		IncludeReservedNetworks: true,
		IPVersion:               6,
		RecordSize:              24,
		BuildEpoch:              1, // fixed, so equal inputs give equal files
	})
	if err != nil {
		return err
	}
	for _, network := range orderedNetworks(cn) {
		if err := writer.Insert(toIPNet(network.prefix), countryRecord(network.code)); err != nil {
			return err
		}
	}
	file, err := os.Create(path)
	if err != nil {
		return err
	}
	if _, err := writer.WriteTo(file); err != nil {
		file.Close()
		return err
	}
	return file.Close()
}

// orderedNetworks puts wider networks first, so a later insert of a
// narrower network replaces the code only inside it; at equal width a CN
// network comes after a private one and wins.
func orderedNetworks(cn []netip.Prefix) []countryNetwork {
	networks := make([]countryNetwork, 0, len(privateNetworks)+len(cn))
	for _, text := range privateNetworks {
		networks = append(networks, countryNetwork{netip.MustParsePrefix(text), privateCode})
	}
	for _, prefix := range cn {
		networks = append(networks, countryNetwork{prefix, "CN"})
	}
	sort.SliceStable(networks, func(i, j int) bool {
		return treeBits(networks[i].prefix) < treeBits(networks[j].prefix)
	})
	return networks
}

// treeBits is the prefix length in the IPv6 tree, where IPv4 lives under ::/96.
func treeBits(prefix netip.Prefix) int {
	if prefix.Addr().Is4() {
		return prefix.Bits() + 96
	}
	return prefix.Bits()
}

func toIPNet(prefix netip.Prefix) *net.IPNet {
	bits := prefix.Addr().BitLen()
	return &net.IPNet{IP: prefix.Addr().AsSlice(), Mask: net.CIDRMask(prefix.Bits(), bits)}
}

func countryRecord(code string) mmdbtype.Map {
	return mmdbtype.Map{
		"country": mmdbtype.Map{"iso_code": mmdbtype.String(code)},
	}
}
