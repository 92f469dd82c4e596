"""The local VPN or the static ISP dies while the shield is on, with the real proxy core.

What it probes: that AI traffic then fails instead of finding another way out: a tunnel that was
open through the chain breaks, new requests for every AI name fail, nothing reaches the AI service
at all (let alone direct), the core keeps asking only the chain (the VPN's log shows it still
trying to reach the ISP), and when the dead hop comes back the same running shield carries AI
traffic through the chain again. Overseas and domestic traffic are checked beside it, so the core
is seen to be alive and routing while AI traffic is refused.
What it cannot see: how a real VPN program dies (half-open connections, a VPN that keeps
listening but cannot reach its server) and what the status reports (it keeps saying the shield is
on: nothing watches the VPN or the ISP while the shield runs).
"""
from concurrent.futures import ThreadPoolExecutor

import core_case
from core_case import CoreTestCase, clients, rig, tearDownModule  # noqa: F401

CASES = [  # mode, VPN protocol, ISP protocol
    ("rule", "socks5", "socks5"),
    ("global", "http", "http"),
    ("rule", "http", "socks5"),
]


class AHopDies(CoreTestCase):
    def after_death(self, tunnel):
        """Every AI name, the open tunnel and an overseas name, all at once: the core retries a
        failing dial for a few seconds before it gives up. Returns the overseas path."""
        ai = self.rig.sites["ai"]
        ai.clear()
        asked = [(("http-absolute", "http-connect", "socks5")[i % 3], name) for i, name in enumerate(self.rig.names["ai"])]
        with ThreadPoolExecutor(len(asked) + 2) as pool:
            through_tunnel = pool.submit(clients.get_through, tunnel, "www.claude.ai")
            overseas = pool.submit(clients.http_connect, "www.github.com", 80)
            replies = list(pool.map(lambda case: clients.CLIENTS[case[0]](case[1], 80), asked))
        self.assertIsNone(through_tunnel.result().server, through_tunnel.result())
        for (client, name), reply in zip(asked, replies):
            with self.subTest(name=name, client=client):
                self.assertIsNone(reply.server, reply)
        # The tunnel opened before the death ends when its hop dies; the service records such a
        # connection, which never carried a request, only when it closes. Anything else is new.
        reached = [e for e in ai.seen() if not (e["peer"] == rig.ISP and e["request"] is None)]
        self.assertEqual(reached, [], "the AI service was reached while a hop of its chain was dead")
        return overseas.result()

    def test_the_local_vpn_dies(self):
        for mode, vpn_protocol, isp_protocol in CASES:
            with self.subTest(mode=mode, vpn=vpn_protocol, isp=isp_protocol):
                self.start(mode, "ai_only", vpn_protocol, isp_protocol)
                vpn = self.rig.proxies["vpn-" + vpn_protocol]
                tunnel = clients.open_tunnel("www.claude.ai", 80)
                # The ISP logs the tunnel's connection a moment after it carried the answer; that
                # entry belongs to the time before the death.
                tunnelled = ("%s:80" % rig.AI, "www.claude.ai:80")
                self.assertTrue(rig.wait_until(
                    lambda: [e for e in self.rig.traffic("isp") if e.get("target") in tunnelled], 5))
                self.rig.drain_events()
                vpn.kill()
                try:
                    self.assertIsNone(self.after_death(tunnel).server)
                    self.assertEqual(self.rig.traffic("isp"), [])
                    if mode == "rule":
                        self.assert_reached(self.request("http-connect", "www.baidu.com"), "domestic", "direct")
                finally:
                    vpn.start()
                self.assert_reached(self.request("socks5", "www.claude.ai"), "ai", "vpn>isp")

    def test_the_static_isp_dies(self):
        for mode, vpn_protocol, isp_protocol in CASES:
            with self.subTest(mode=mode, vpn=vpn_protocol, isp=isp_protocol):
                self.start(mode, "ai_only", vpn_protocol, isp_protocol)
                isp = self.rig.proxies["isp-" + isp_protocol]
                tunnel = clients.open_tunnel("www.claude.ai", 80)
                self.rig.drain_events()
                isp.kill()
                try:
                    overseas = self.after_death(tunnel)
                    # For AI traffic the core asks the VPN for the ISP and nothing else.
                    asked = {e["target"] for e in self.rig.traffic("vpn")}
                    isp_address = "%s:%d" % (rig.ISP, rig.PORTS[isp_protocol])
                    self.assertEqual(asked - {"%s:80" % rig.OVERSEAS}, {isp_address})
                    # Overseas traffic keeps using the VPN alone where its group says so.
                    self.assertEqual(overseas.server, "overseas" if mode == "rule" else None, overseas)
                finally:
                    isp.start()
                self.assert_reached(self.request("socks5", "www.claude.ai"), "ai", "vpn>isp")

if __name__ == "__main__":
    core_case.main()
