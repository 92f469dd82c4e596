"""The dedicated-relay configuration with the real proxy core, against a real relay server.

quillon renders the configuration (its preview; the shield itself only ever starts the local-VPN
configuration) and the test starts the core with it as quillon's process manager does (-d HOME
-f config.yaml). The relay server is a second real core speaking VLESS + REALITY and Hysteria2
(relay_server.py). The configuration turns on a TUN device with automatic routes; inside the
test's namespace it catches every program that ignores the proxy and connects to an address that
is not local.

What it probes: for both routing modes and both ISP scopes, a name under each AI-SHIELD suffix goes
client → mixed port → relay (REALITY) → static ISP → the AI service, overseas names use the relay
alone only in rule mode with scope ai_only, domestic names go direct in rule mode only; programs
that ignore the proxy are caught by the TUN device (their DNS answered with fake addresses, their
connections to any outside address sniffed for the name) and sent the same way; QUIC to the AI
service through the TUN device is refused; Hysteria2 carries the same chain when the relay group
uses it; and when the relay server dies, AI traffic fails instead of going direct; an AI service
asked for by address through the mixed port leaves through the ISP too (the vendor's ranges by
address, elsewhere the name its request carries).
What it cannot see: a real relay server's network, the automatic switch between the relay's two
protocols (its health check needs an outside HTTPS site), and IPv6 through the TUN device (the
configuration gives the device no IPv6 address).
"""
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import unittest
import urllib.request
from concurrent.futures import ThreadPoolExecutor

import core_case
from core_case import Path, clients, end_rpc, report, rig, tearDownModule  # noqa: F401
from relay_server import RelayServer

PREVIEW_SECRET = "DEMO_ONLY_CTRL_PASS_WORD"
OUTSIDE_RESOLVER = "100.64.0.53"  # not an address of the namespace: only the TUN device reaches it
OUTSIDE_ADDRESS = "100.64.0.80"
NO_PROXY = urllib.request.build_opener(urllib.request.ProxyHandler({}))
_relay = {}


def relay_server(machine):
    if "relay" not in _relay:
        _relay["relay"] = RelayServer(machine)
    return _relay["relay"]


def tearDownModule():  # noqa: F811
    if "relay" in _relay:
        _relay.pop("relay").close()
    core_case.tearDownModule()


class DedicatedCore:
    """The real core running a rendered dedicated-relay configuration in a home of its own."""

    def __init__(self, machine, config):
        self.home = os.path.join(machine.sandbox.root, "dedicated-core")
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home)
        for name in ("Country.mmdb", "GeoSite.dat"):
            shutil.copy(os.path.join(machine.sandbox.runtime, name), self.home)
        with open(os.path.join(self.home, "config.yaml"), "w") as f:
            f.write(config)
        log = open(os.path.join(self.home, "mihomo.log"), "w")
        self.process = subprocess.Popen([os.path.join(machine.core, "mihomo"), "-d", self.home, "-f",
                                         os.path.join(self.home, "config.yaml")], stdout=log, stderr=subprocess.STDOUT,
                                        preexec_fn=rig.die_with_parent)
        log.close()
        # The mixed port opens a little before the core routes what it accepts: wait for an answer.
        if not rig.wait_until(lambda: clients.http_connect(rig.DOMESTIC, 80).server == "domestic", 10):
            self.stop()
            raise RuntimeError("the core did not start:\n" + self.log())

    def log(self):
        with open(os.path.join(self.home, "mihomo.log"), errors="replace") as f:
            return f.read()

    def stop(self):
        # A terminated core takes its routes and rules away; a killed one would leave them.
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def _accepts(port, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=0.2):
            return True
    except OSError:
        return False


def expected_label(role, mode, scope):
    if role == "ai" or mode == "global":
        return "relay>isp"
    if role == "domestic":
        return "direct"
    return "relay" if scope == "ai_only" else "relay>isp"


def fake_address(name):
    """Asks a resolver outside the namespace for name: only the core's TUN device can answer."""
    question = b"".join(bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\0"
    query = struct.pack("!HHHHHH", 0x7777, 0x0100, 1, 0, 0, 0) + question + struct.pack("!HH", 1, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(query, (OUTSIDE_RESOLVER, 53))
        answer = s.recv(4096)
    return socket.inet_ntoa(answer[-4:])


def get_without_proxy(address, host, port=80):
    """A program that ignores the proxy: connects to the address itself and asks for host."""
    try:
        with socket.create_connection((address, port), timeout=5) as sock:
            sock.sendall(("GET /who HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % host).encode())
            return clients._read_response(sock)
    except OSError as error:
        return clients.Reply(error=str(error))


class DedicatedRelay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = core_case.shared_rig()
        cls.relay = relay_server(cls.rig)
        cls.rpc = rig.harness.Rpc(cls.rig.sandbox)

    @classmethod
    def tearDownClass(cls):
        end_rpc(cls.rpc)

    def run_core(self, mode="rule", scope="ai_only", isp_protocol="socks5"):
        profile = rig.profile(isp_protocol=isp_protocol, scope=scope)
        profile.update(self.relay.profile_fields())
        config = self.rpc.call("preview_dry_run_bundle", {"profile": profile, "mode": mode})["mihomo_config"]
        self.assertIn("tun:\n  enable: true\n", config)
        # The relay group's health check asks this host through the relay; its requests are not
        # the test's.
        self.check_host = re.search(r'^    url: "https://([^/"]+)/', config, re.M).group(1)
        core = DedicatedCore(self.rig, config)
        self.addCleanup(core.stop)
        self.drain()
        return core

    def drain(self):
        self.rig.drain_events()
        for protocol in ("reality", "hy2"):
            self.relay.events(protocol)

    def path(self, reply, protocol="reality"):
        relay = [e for e in self.relay.events(protocol) if not e.get("target", "").startswith(self.check_host + ":")]
        return Path(reply, relay, self.rig.events("isp"), first_hop=rig.RELAY, name="relay")

    def request(self, client, name, protocol="reality"):
        return self.path(clients.CLIENTS[client](name, 80), protocol)

    def assert_reached(self, path, role, label):
        self.assertEqual(path.label, label, path)
        self.assertEqual(path.reply.server, role, path)

    def test_each_name_takes_its_path_through_the_relay(self):
        names = [(role, name) for role, group in sorted(self.rig.names.items()) for name in group]
        names += [(role, name) for name, role in sorted(rig.REMOTE_ONLY.items())]
        cells = [("rule", "ai_only", "socks5"), ("rule", "all_overseas", "http"), ("global", "ai_only", "http"),
                 ("global", "all_overseas", "socks5")]
        rows = []
        for mode, scope, isp_protocol in cells:
            cell = "%s/%s isp=%s" % (mode, scope, isp_protocol)
            with self.subTest(cell=cell):
                core = self.run_core(mode, scope, isp_protocol)
                seen = {}
                for i, (role, name) in enumerate(names):
                    client = ("http-absolute", "http-connect", "socks5")[i % 3]
                    path = self.request(client, name)
                    with self.subTest(name=name, client=client):
                        self.assert_reached(path, role, expected_label(role, mode, scope))
                    seen.setdefault(role, path)
                rows += [(cell, role, seen[role].label, seen[role].saw()) for role in sorted(seen)]
                core.stop()
        report("Dedicated relay: what the counting proxies saw (relay = the relay server's way out):", rows)

    def test_the_tun_device_catches_programs_that_ignore_the_proxy(self):
        self.run_core("rule", "ai_only")
        rows = []
        # DNS to any outside resolver is answered by the core with a fake address, which it maps
        # back to the name when the program connects.
        name = "api.remote-only.anthropic.com"
        fake = fake_address(name)
        self.assertTrue(fake.startswith("198.18."), fake)
        path = self.path(get_without_proxy(fake, name))
        self.assert_reached(path, "ai", "relay>isp")
        self.assertEqual(path.isp[-1]["target"], "%s:80" % name)
        rows.append(("fake address of " + name, path.label, path.saw()))
        # A connection to an outside address is sniffed for the name it asks for.
        path = self.path(get_without_proxy(OUTSIDE_ADDRESS, name))
        self.assert_reached(path, "ai", "relay>isp")
        rows.append(("%s asking for %s" % (OUTSIDE_ADDRESS, name), path.label, path.saw()))
        path = self.path(get_without_proxy(OUTSIDE_ADDRESS, "remote-only.unlisted.example"))
        self.assert_reached(path, "overseas", "relay")
        rows.append(("%s asking for an unlisted name" % OUTSIDE_ADDRESS, path.label, path.saw()))
        report("Dedicated relay, programs that ignore the proxy:", rows)

    def test_quic_through_the_tun_device_is_refused(self):
        core = self.run_core("rule", "ai_only")
        ai = self.rig.udp["ai"]
        ai.clear()
        for name in ["quic.remote-only." + suffix for suffix in self.rig.quic_suffixes]:
            with self.subTest(name=name):
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                    s.settimeout(0.5)
                    s.sendto(b"quic-initial", (fake_address(name), 443))
                    with self.assertRaises(socket.timeout):
                        s.recv(100)
                self.assertTrue(rig.wait_until(lambda: "--> %s:443" % name in core.log(), 2))
                line = [entry for entry in core.log().splitlines() if "--> %s:443" % name in entry][-1]
                self.assertIn("using REJECT", line)
        self.assertEqual(ai.seen(), [])
        self.assertEqual([e for p in ("reality", "hy2") for e in self.relay.events(p) if e["kind"] != "connect"], [])

    def test_hysteria2_carries_the_chain_when_the_relay_group_uses_it(self):
        self.run_core("rule", "ai_only")
        request = urllib.request.Request("http://127.0.0.1:19090/proxies/Auto-Same-VPS", method="PUT",
                                         data=json.dumps({"name": "Backup-Hysteria2"}).encode(),
                                         headers={"Authorization": "Bearer " + PREVIEW_SECRET})
        with NO_PROXY.open(request, timeout=5) as answer:
            self.assertEqual(answer.status, 204)
        self.assert_reached(self.request("http-connect", "www.claude.ai", "hy2"), "ai", "relay>isp")
        self.assert_reached(self.request("socks5", "www.github.com", "hy2"), "overseas", "relay")

    # An AI name in capitals matches the DOMAIN-REGEX repeats of the AI rules, which ignore case.
    def test_ai_names_in_capitals_leave_through_the_isp(self):
        self.run_core("rule", "ai_only")
        for asked in ("Claude.AI", "WWW.Anthropic.COM"):
            for client in ("http-connect", "socks5"):
                with self.subTest(asked=asked, client=client):
                    self.assert_reached(self.request(client, asked), "ai", "relay>isp")

    # Through the mixed port too: the address rules catch the vendor's ranges, the sniffer the
    # name a request by address carries.
    def test_the_ai_service_by_address_leaves_through_the_isp(self):
        self.run_core("rule", "ai_only")
        rows = []
        for case, address, port, name, tls in self.rig.by_address_cases():
            for client in ("http-connect", "socks5"):
                with self.subTest(case=case, client=client):
                    path = self.path(clients.by_address(client, address, port, name, tls))
                    rows.append((case, client, path.label, path.saw()))
                    self.assert_reached(path, "ai", "relay>isp")
        report("The AI service by address through the dedicated relay (rule mode, scope ai_only):", rows)

    def test_when_the_relay_server_dies_ai_traffic_fails(self):
        self.run_core("rule", "ai_only")
        ai = self.rig.sites["ai"]
        self.relay.kill()
        try:
            ai.clear()
            asked = self.rig.names["ai"] + ["www.github.com"]
            with ThreadPoolExecutor(len(asked)) as pool:
                replies = list(pool.map(lambda name: clients.http_connect(name, 80), asked))
            for name, reply in zip(asked, replies):
                with self.subTest(name=name):
                    self.assertIsNone(reply.server, reply)
            self.assertEqual(ai.seen(), [])
            self.assertEqual(self.rig.traffic("isp"), [])
            self.assert_reached(self.request("http-connect", "www.baidu.com"), "domestic", "direct")
        finally:
            self.relay.start()
        self.assert_reached(self.request("http-connect", "www.claude.ai"), "ai", "relay>isp")


if __name__ == "__main__":
    core_case.main()
