package main

import (
	"os"

	"google.golang.org/protobuf/encoding/protowire"
)

const geoSiteName = "GeoSite.dat"

var privateDomains = []string{"localhost"}

type siteList struct {
	code    string
	domains []string
}

// Field numbers and the domain type of the core's geosite messages:
// GeoSiteList{entry=1}, GeoSite{country_code=1, domain=2},
// Domain{type=1, value=2}; type 2 matches the domain and its subdomains.
const (
	listEntryField   protowire.Number = 1
	siteCodeField    protowire.Number = 1
	siteDomainField  protowire.Number = 2
	domainTypeField  protowire.Number = 1
	domainValueField protowire.Number = 2
	domainTypeSuffix                  = 2
)

func writeGeoSite(path string, lists []siteList) error {
	return os.WriteFile(path, encodeGeoSiteList(lists), 0o644)
}

// encodeGeoSiteList writes each list's country_code before its domains: the
// core's memory-saving reader finds a list by reading that field first.
func encodeGeoSiteList(lists []siteList) []byte {
	var out []byte
	for _, list := range lists {
		var site []byte
		site = protowire.AppendTag(site, siteCodeField, protowire.BytesType)
		site = protowire.AppendString(site, list.code)
		for _, domain := range list.domains {
			site = protowire.AppendTag(site, siteDomainField, protowire.BytesType)
			site = protowire.AppendBytes(site, encodeDomain(domain))
		}
		out = protowire.AppendTag(out, listEntryField, protowire.BytesType)
		out = protowire.AppendBytes(out, site)
	}
	return out
}

func encodeDomain(value string) []byte {
	var domain []byte
	domain = protowire.AppendTag(domain, domainTypeField, protowire.VarintType)
	domain = protowire.AppendVarint(domain, domainTypeSuffix)
	domain = protowire.AppendTag(domain, domainValueField, protowire.BytesType)
	domain = protowire.AppendString(domain, value)
	return domain
}
