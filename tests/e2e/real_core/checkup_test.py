"""The standard check-up against the real proxy core: its four probes report what really happened.

The outside services (IPv4 and IPv6 echo, the AI service's trace) are the AI stand-in, reached by
the name claude.ai (QUILLON_TEST_OUTSIDE_BASE), so the check-up's requests meet the core's rules
as the real ones do. The echo answers the address it sees, which is the static ISP's only when
the request came through the ISP.

What it probes: with the shield on, every probe passes because the requests really went client →
core → local VPN → static ISP (the counting proxies saw each one) and the machine's resolver was
never asked for the name; with the local VPN dead, the report fails instead of passing on stale
data; with the shield off, the requests go out directly and the report says the egress drifted.
What it cannot see: the real echo and trace services (their answers are the stand-in's), and an
IPv6 path (the stand-in's IPv6 echo answers only IPv6 peers, and no hop here offers one).
"""
import core_case
from core_case import CoreTestCase, end_rpc, rig, tearDownModule  # noqa: F401

OUTSIDE = "http://claude.ai"


def verdicts(report):
    return {probe["id"]: probe["status"] for probe in report["probes"]}


class CheckupWithTheRealCore(CoreTestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = core_case.shared_rig()
        cls.rpc = rig.harness.Rpc(cls.rig.sandbox, {"QUILLON_TEST_OUTSIDE_BASE": OUTSIDE})

    @classmethod
    def tearDownClass(cls):
        end_rpc(cls.rpc)

    def check_up(self):
        self.rig.sites["ai"].clear()
        self.rig.system_resolver.clear()
        return self.rpc.call("run_health_check", seconds=60)

    def test_with_the_shield_on_every_probe_passes_through_the_chain(self):
        self.start("rule", "ai_only")
        report = self.check_up()
        self.assertEqual(verdicts(report), {"egress_ipv4": "pass", "claude_trace": "pass", "ipv6_leak": "pass",
                                            "killswitch": "pass"}, report)
        self.assertEqual(report["overall"], "pass")
        self.assertEqual((report["detected_ipv4"], report["cloudflare_ip"]), (rig.ISP, rig.ISP))
        self.assertEqual(report["expected_server_ip"], rig.ISP)
        self.assertTrue(report["isp_chained"])
        seen = self.rig.sites["ai"].seen()
        self.assertEqual([e["request"].split("?")[0] for e in seen], ["/ipv4", "/cdn-cgi/trace", "/ipv6"])
        self.assertEqual({e["peer"] for e in seen}, {rig.ISP})
        vpn = [e for e in self.rig.events("vpn") if e["event"] == "open"]
        isp = [e for e in self.rig.events("isp") if e["event"] == "open"]
        self.assertEqual([e["target"] for e in vpn], ["%s:%d" % (rig.ISP, rig.PORTS["socks5"])] * 3)
        self.assertEqual(len(isp), 3)
        self.assertEqual(self.rig.system_resolver.names(), [])
        core_case.report("Check-up with the shield on:", [(p["id"], p["status"], p["detail"]) for p in report["probes"]] +
                         [("vpn saw", [e["target"] for e in vpn]), ("isp saw", [e["target"] for e in isp])])

    def test_with_the_local_vpn_dead_the_report_fails(self):
        self.start("rule", "ai_only")
        vpn = self.rig.proxies["vpn-socks5"]
        vpn.kill()
        try:
            report = self.check_up()
        finally:
            vpn.start()
        self.assertEqual(report["overall"], "fail")
        self.assertEqual(verdicts(report)["egress_ipv4"], "fail")
        self.assertNotEqual(verdicts(report)["claude_trace"], "pass")
        self.assertIsNone(report["detected_ipv4"])
        self.assertEqual(self.rig.sites["ai"].seen(), [])
        core_case.report("Check-up with the local VPN dead:", [(p["id"], p["status"], p["detail"]) for p in report["probes"]])

    def test_with_the_shield_off_the_report_sees_the_direct_egress(self):
        self.rpc.call("stop_shield")
        report = self.check_up()
        self.assertEqual(report["overall"], "fail")
        self.assertEqual(verdicts(report)["egress_ipv4"], "fail")
        self.assertEqual(verdicts(report)["killswitch"], "warn")
        self.assertNotIn(report["detected_ipv4"], (rig.ISP, rig.VPN, None))
        self.assertIn("出口漂移", report["probes"][0]["detail"])
        # Without the core the check-up looks the name up itself: the resolver stand-in sees it.
        self.assertIn("claude.ai", self.rig.system_resolver.names())
        self.assertEqual(self.rig.traffic("vpn") + self.rig.traffic("isp"), [])
        core_case.report("Check-up with the shield off:", [(p["id"], p["status"], p["detail"]) for p in report["probes"]])


if __name__ == "__main__":
    core_case.main()
