"""Where every name of the rules really goes, with the real proxy core started by quillon.

What it probes: for both routing modes, both ISP scopes and every pairing of SOCKS5 and HTTP for
the local VPN and the static ISP, a name under each of the configuration's AI-SHIELD suffixes goes
client → mixed port → local VPN → static ISP → the AI service, and nothing else reaches the AI
service; overseas names use the local VPN alone only in rule mode with scope ai_only (else the
same chain); domestic names go direct in rule mode only. Each request is read three ways: the
stand-in's view of its peer (which hop reached it), the VPN's and the ISP's logs (what each was
asked for, and by whom: the ISP must be reached through the VPN, never from the core directly),
and the machine's resolver stand-in (no AI name is ever looked up there).
What it cannot see: traffic that does not use the mixed port (the local-VPN configuration has no
TUN device), names in other spellings or addresses instead of names (leak_edges_test), and what
real VPN programs and ISPs do with the requests they get.
"""
import itertools

import core_case
from core_case import CoreTestCase, report, tearDownModule  # noqa: F401

CLIENTS = ("http-absolute", "http-connect", "socks5")


def expected_label(role, mode, scope):
    """The product's promise for each kind of destination."""
    if role == "ai" or mode == "global":
        return "vpn>isp"
    if role == "domestic":
        return "direct"
    return "vpn" if scope == "ai_only" else "vpn>isp"


class EveryNameInEveryMode(CoreTestCase):
    def test_each_name_takes_its_path_through_the_counting_proxies(self):
        rig = self.rig
        names = [(role, name) for role, group in sorted(rig.names.items()) for name in group]
        names += [(role, name) for name, role in sorted(core_case.rig.REMOTE_ONLY.items())]
        cells = itertools.product(("rule", "global"), ("ai_only", "all_overseas"),
                                  (("socks5", "socks5"), ("http", "http"), ("socks5", "http"), ("http", "socks5")))
        rows = []
        for mode, scope, (vpn_protocol, isp_protocol) in cells:
            cell = "%s/%s vpn=%s isp=%s" % (mode, scope, vpn_protocol, isp_protocol)
            with self.subTest(cell=cell):
                self.start(mode, scope, vpn_protocol, isp_protocol)
                seen = {}
                for i, (role, name) in enumerate(names):
                    client = CLIENTS[i % len(CLIENTS)]
                    path = self.request(client, name)
                    with self.subTest(name=name, client=client):
                        self.assert_reached(path, role, expected_label(role, mode, scope))
                        if name in core_case.rig.REMOTE_ONLY:
                            # The core hands the name on unresolved; only the last hop resolves it.
                            asked = path.isp if path.label == "vpn>isp" else path.vpn
                            self.assertEqual(asked[-1]["target"], "%s:80" % name, path)
                    seen.setdefault(role, path)
                rows += [(cell, role, seen[role].label, seen[role].saw()) for role in sorted(seen)]
        report("What the counting proxies saw (one request per kind of destination and cell):", rows)

        looked_up = set(rig.system_resolver.names())
        ai_names = set(rig.names["ai"]) | set(rig.quic_suffixes)
        self.assertFalse(looked_up & ai_names, "AI names asked of the machine's resolver: %s" % (looked_up & ai_names))


if __name__ == "__main__":
    core_case.main()
