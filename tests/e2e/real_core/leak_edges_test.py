"""The edges of the shield with the real proxy core: QUIC and other UDP, IPv6, DNS, and AI traffic
that does not arrive as a plain lower-case name.

What it probes: that UDP to port 443 of the AI service's QUIC-refused domains never leaves the core
(rule mode), that other UDP to AI names leaves only through the ISP (reached through the VPN) and
never direct, that the core opens no IPv6 connection itself, that an AI name sent to the core's own
DNS port is resolved only through the ISP while the machine's resolver and the domestic resolvers
never hear of it, and that domestic names are resolved directly by the domestic resolvers.
A client that resolved the AI name itself and asks the core for the address leaves through the ISP
too: in the vendor's published ranges by the address rules, elsewhere by the name the sniffer reads
from its HTTP Host or TLS SNI.
What it cannot see: programs that do their own DNS and connect to the AI service by address
without the proxy (the local-VPN configuration has no TUN device to catch them), and UDP through a
real VPN program.
"""
import socket
import struct
import unittest

import core_case
from core_case import CoreTestCase, Path, clients, report, rig, tearDownModule  # noqa: F401

QUIET = 0.5  # seconds to wait for a datagram's answer that should never come


def dns_query(name, server=("127.0.0.1", 15353)):
    """The response code of one A query sent to the core's DNS port, or None on time-out."""
    question = b"".join(bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\0"
    query = struct.pack("!HHHHHH", 0x5151, 0x0100, 1, 0, 0, 0) + question + struct.pack("!HH", 1, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(10)
        s.sendto(query, server)
        try:
            answer = s.recv(4096)
        except socket.timeout:
            return None
    return answer[3] & 0x0F


class QuicAndUdp(CoreTestCase):
    def test_quic_to_the_refused_ai_domains_never_leaves_the_core(self):
        self.start("rule")
        self.rig.udp["ai"].clear()
        self.assertGreaterEqual(len(self.rig.quic_suffixes), 1)
        # Control: the same kind of datagram to a domestic name does arrive (direct).
        self.assertEqual(clients.udp_via_socks5("www.baidu.com", 443, wait=2), b"domestic")
        for suffix in self.rig.quic_suffixes:
            for name in (suffix, "www." + suffix):
                with self.subTest(name=name):
                    self.assertIsNone(clients.udp_via_socks5(name, 443, wait=QUIET))
        self.assertEqual(self.rig.udp["ai"].seen(), [])
        self.assertEqual(self.rig.traffic("vpn") + self.rig.traffic("isp"), [])

    def test_quic_to_the_ai_vendors_range_never_leaves_the_core(self):
        self.start("rule")
        self.rig.udp["ai"].clear()
        self.assertIsNone(clients.udp_via_socks5(rig.AI_IN_VENDOR_RANGE, 443, wait=QUIET))
        self.assertEqual(self.rig.udp["ai"].seen(), [])
        self.assertEqual(self.rig.traffic("vpn") + self.rig.traffic("isp"), [])

    def test_other_udp_to_ai_names_leaves_only_through_the_isp(self):
        self.start("rule")
        quic = self.rig.quic_suffixes
        names = [n for n in self.rig.names["ai"] if not any(n.endswith("." + s) for s in quic)]
        for name in names:
            with self.subTest(name=name):
                self.rig.udp["ai"].clear()
                self.assertEqual(clients.udp_via_socks5(name, 443, wait=2), b"ai")
                self.assertEqual(self.rig.udp["ai"].peers(), [rig.ISP])
                vpn = [e for e in self.rig.events("vpn") if e["event"] == "datagram"]
                isp = [e for e in self.rig.events("isp") if e["event"] == "datagram"]
                # The core's datagram goes to the ISP's relay through the VPN's relay; the ISP
                # sends it on to the AI service.
                self.assertEqual([e["target"].split(":")[0] for e in vpn], [rig.ISP])
                self.assertEqual([e["source"].split(":")[0] for e in isp], [rig.VPN])

    def test_in_global_mode_quic_to_the_ai_service_goes_through_the_isp(self):
        # Global mode consults no rules, so the refusal does not apply; the datagram must still
        # leave only through the ISP.
        self.start("global")
        self.assertEqual(clients.udp_via_socks5("claude.ai", 443, wait=2), b"ai")
        self.assertEqual(self.rig.udp["ai"].peers()[-1], rig.ISP)


class Ipv6(CoreTestCase):
    def test_the_core_opens_no_ipv6_connection(self):
        self.start("rule")
        domestic = self.rig.sites["domestic"]
        domestic.clear()
        # A direct name with only an IPv6 address cannot be reached.
        self.assertEqual(self.request("http-connect", "www.v6-only.cn").label, "failed")
        # A direct name with both addresses is reached over IPv4 or not at all.
        self.request("http-connect", "www.dual-stack.cn")
        self.assertEqual([e for e in domestic.seen() if ":" in e["peer"]], [])
        # An IPv6 address asked for by the client is handed to the local VPN, never dialled.
        path = self.request("http-connect", rig.DOMESTIC_V6)
        self.assertEqual(path.reply.server, "domestic", path)
        self.assertEqual([(e["event"], e["target"]) for e in path.vpn], [("open", "[%s]:80" % rig.DOMESTIC_V6)])
        self.assertEqual(path.isp, [])


class Dns(CoreTestCase):
    def test_the_machine_resolver_stand_in_records_lookups(self):
        with self.assertRaises(socket.gaierror):
            socket.getaddrinfo("canary.witness.test", 80)
        self.assertIn("canary.witness.test", self.rig.system_resolver.names())

    def test_an_ai_name_is_resolved_only_through_the_isp(self):
        self.start("rule")
        self.rig.doh.clear()
        name = "dns-only.anthropic.com"
        self.assertEqual(dns_query(name), 2)  # the DNS-over-HTTPS stand-ins answer nothing
        isp = [e for e in self.rig.events("isp") if e["event"] == "open"]
        self.assertTrue(isp)
        self.assertEqual({e["target"] for e in isp} - {"%s:443" % a for a in rig.FOREIGN_RESOLVERS}, set())
        self.assertTrue(all(e["client"].startswith(rig.VPN + ":") for e in isp))
        self.assertEqual({e["peer"] for e in self.rig.doh.seen()}, {rig.ISP})
        for resolver in [self.rig.system_resolver] + self.rig.public_dns:
            self.assertNotIn(name, resolver.names())

    def test_a_domestic_name_is_resolved_directly_by_the_domestic_resolvers(self):
        self.start("rule")
        self.rig.doh.clear()
        self.assertEqual(dns_query("www.domestic.test"), 2)
        doh = self.rig.doh.seen()
        self.assertTrue(doh)
        self.assertTrue(all(e["local"].split(":")[0] in rig.DOMESTIC_RESOLVERS for e in doh), doh)
        self.assertTrue(all(e["peer"] not in (rig.VPN, rig.ISP) for e in doh), doh)
        self.assertEqual(self.rig.traffic("vpn") + self.rig.traffic("isp"), [])


class SpellingsAndAddresses(CoreTestCase):
    def test_a_trailing_dot_keeps_an_ai_name_on_the_isp(self):
        self.start("rule")
        self.assert_reached(self.request("http-connect", "www.claude.ai."), "ai", "vpn>isp")

    # The core matches DOMAIN-SUFFIX rules against the name exactly as the client wrote it; the
    # configuration repeats the AI names as DOMAIN-REGEX rules, which ignore letter case. Without
    # them "Claude.AI" fell to MATCH,OVERSEAS and, in rule mode with scope ai_only, reached the AI
    # service through the local VPN alone.
    def test_an_ai_name_in_capitals_leaves_through_the_isp(self):
        self.start("rule", "ai_only")
        for name in ("Claude.AI", "WWW.CLAUDE.AI", "WWW.Anthropic.COM"):
            for client in ("http-connect", "socks5", "http-absolute"):
                with self.subTest(name=name, client=client):
                    self.assert_reached(self.request(client, name), "ai", "vpn>isp")

    # In rule mode with scope ai_only an address that no rule names falls to MATCH,OVERSEAS and
    # reaches its site through the local VPN alone: the AI service's addresses must not.
    def test_the_ai_service_by_address_leaves_through_the_isp(self):
        self.start("rule", "ai_only")
        rows = []
        for case, address, port, name, tls in self.rig.by_address_cases():
            for client in ("http-connect", "socks5"):
                with self.subTest(case=case, client=client):
                    reply = clients.by_address(client, address, port, name, tls)
                    path = Path(reply, self.rig.events("vpn"), self.rig.events("isp"))
                    rows.append((case, client, path.label, path.saw()))
                    self.assert_reached(path, "ai", "vpn>isp")
        # Control: the same address-only request outside the ranges is an overseas site's.
        path = Path(clients.by_address("socks5", rig.AI, 80), self.rig.events("vpn"), self.rig.events("isp"))
        rows.append(("outside the ranges, address only", "socks5", path.label, path.saw()))
        self.assertEqual(path.label, "vpn", path)
        report("The AI service by address (rule mode, scope ai_only):", rows)


if __name__ == "__main__":
    core_case.main()
