"""What the real-core tests share: one namespace, rig and quillon sandbox per test program, a
`quillon_testhost rpc` conversation per test class, and the reading of a path from what the
client got and what each counting proxy logged."""
import sys
import unittest

import private_network

private_network.enter()

import clients  # noqa: E402
import rig  # noqa: E402
from rig import ISP, VPN  # noqa: E402

_shared = {}


def shared_rig(make_rig=rig.Rig, rpc=None):
    """The program's one rig: names learnt from a preview, proxies running. The Wine tests give
    their own rig (made from the network) and their own rpc client."""
    if "rig" not in _shared:
        network = private_network.PrivateNetwork(addresses=rig.NAMESPACE_ADDRESSES)
        machine = make_rig(network)
        preview = (rpc or rig.harness.Rpc)(machine.sandbox)
        try:
            bundle = preview.call("preview_dry_run_bundle", {"profile": rig.profile(), "mode": "rule"})
        finally:
            end_rpc(preview)
        machine.learn_names(bundle["mihomo_config"])
        machine.start_proxies()
        _shared["rig"] = machine
    return _shared["rig"]


def end_rpc(rpc):
    """Ends a quillon conversation: its exit cleanup runs; killed if it does not end."""
    try:
        rpc.close()
    finally:
        if rpc.process.poll() is None:
            rpc.kill()
        rpc.process.stdout.close()


def tearDownModule():
    if "rig" in _shared:
        _shared.pop("rig").close()


class Path:
    """How one request travelled, as the client and the counting proxies saw it: the first hop
    (the local VPN, or a relay server's way out) and the static ISP. Labels: "vpn>isp" (the
    chain: the first hop was asked for the ISP, the ISP was reached from the first hop's address
    and the stand-in saw the ISP), "vpn" (the first hop alone), "direct" (no proxy saw it),
    "failed" (no answer), or a label naming what is wrong with the chain."""

    def __init__(self, reply, first_hop_events, isp_events, first_hop=VPN, name="vpn"):
        self.reply = reply
        self.name = name
        self.first_hop = first_hop
        self.vpn = [e for e in first_hop_events if e["event"] in ("open", "refused")]
        self.isp = [e for e in isp_events if e["event"] in ("open", "refused")]
        self.label = self._label()

    def _label(self):
        peer = self.reply.peer
        first_opened = [e for e in self.vpn if e["event"] == "open"]
        isp_opened = [e for e in self.isp if e["event"] == "open"]
        if peer is None:
            return "failed"
        if peer == ISP and first_opened and isp_opened:
            to_isp = all(e["target"].startswith(ISP + ":") for e in first_opened)
            from_first = all(e["client"].startswith(self.first_hop + ":") for e in isp_opened)
            return self.name + ">isp" if to_isp and from_first else self.name + ">isp (broken chain)"
        if peer == ISP and isp_opened:
            return "isp without " + self.name
        if peer == self.first_hop and first_opened and not isp_opened:
            return self.name
        if not first_opened and not isp_opened:
            return "direct"
        return "unclear"

    def saw(self):
        """What each counting proxy saw, for the report."""
        def text(events):
            return ", ".join("%s %s from %s" % (e["event"], e.get("target"), e["client"]) for e in events) or "-"
        return "%s: %s | isp: %s" % (self.name, text(self.vpn), text(self.isp))

    def __repr__(self):
        return "%s (%r; %s)" % (self.label, self.reply, self.saw())


class CoreTestCase(unittest.TestCase):
    """One quillon (`quillon_testhost rpc`) per test class, on the program's rig."""

    @classmethod
    def setUpClass(cls):
        cls.rig = shared_rig()
        cls.rpc = rig.harness.Rpc(cls.rig.sandbox)

    @classmethod
    def tearDownClass(cls):
        end_rpc(cls.rpc)

    def start(self, mode="rule", scope="ai_only", vpn_protocol="socks5", isp_protocol="socks5", **profile):
        """A fresh shield with the real core for this routing mode and profile."""
        self.rpc.call("stop_shield")
        self.rig.sandbox.write_profile(rig.profile(vpn_protocol, isp_protocol, scope, **profile))
        self.rpc.call("set_routing_mode", {"mode": mode})
        status = self.rpc.call("start_shield")
        self.assertTrue(status["shield_active"], status)
        self.assertIn("mode: %s\n" % mode, self.rig.sandbox.core_config())
        self.wait_until_routing()
        return status

    def wait_until_routing(self):
        """The core opens its mixed port a few milliseconds before it routes (it closes what it
        accepts until then), and a start may return inside that window."""
        self.assertTrue(rig.wait_until(lambda: clients.http_connect(rig.DOMESTIC, 80).server == "domestic"))
        self.rig.drain_events()

    def request(self, client, name, port=80):
        reply = clients.CLIENTS[client](name, port)
        return Path(reply, self.rig.events("vpn"), self.rig.events("isp"))

    def assert_reached(self, path, role, label):
        self.assertEqual(path.label, label, path)
        self.assertEqual(path.reply.server, role, path)


def report(title, rows):
    """Prints a table of what was seen; ctest keeps it in the test's output."""
    sys.stderr.write("\n%s\n" % title)
    for row in rows:
        sys.stderr.write("  " + " | ".join(str(cell) for cell in row) + "\n")
    sys.stderr.flush()


def main():
    unittest.main(verbosity=2)
