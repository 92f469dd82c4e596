"""Start, stop, routing mode change, emergency restore, a crash and a refused start, all with the
real proxy core as quillon launches it.

What it probes: that the process quillon reports is the real core with quillon's command line,
listening on its mixed port the moment the start returns (the readiness wait) and answering its
controller only with the secret quillon wrote; that once running it contacts nothing by itself
(no resolver, no proxy); that stop and emergency restore end it; that a mode change reaches the
core only at the next start; that a core which exits at start fails the start with the core's own
last log lines and leaves nothing running; that a crashed core leaves the mixed port closed
(programs that follow the system proxy fail instead of going direct). One known fault is written
as an expected failure (see its comment).
What it cannot see: the desktop program around these commands, and a core that hangs without ever
listening (the stand-in core's tests cover the 3.5-second limit).
"""
import json
import os
import re
import signal
import socket
import time
import unittest
import urllib.error
import urllib.request

import core_case
from core_case import CoreTestCase, clients, rig, tearDownModule  # noqa: F401

CONTROLLER = "http://127.0.0.1:19090"
NO_PROXY = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def core_pids(program):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == program and rig.harness.process_alive(int(entry)):
                    pids.append(int(entry))
            except OSError:
                continue
    return pids


def accepts(port, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=0.2):
            return True
    except OSError:
        return False


def controller(path, secret=None):
    request = urllib.request.Request(CONTROLLER + path)
    if secret is not None:
        request.add_header("Authorization", "Bearer " + secret)
    try:
        with NO_PROXY.open(request, timeout=5) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as error:
        return error.code, None


class LifecycleWithTheRealCore(CoreTestCase):
    def setUp(self):
        self.program = os.path.join(self.rig.sandbox.bin, "mihomo")
        self.runtime = self.rig.sandbox.runtime

    def the_core(self):
        pids = core_pids(self.program)
        self.assertEqual(len(pids), 1, "cores running: %s" % pids)
        return pids[0]

    def assert_no_core(self):
        self.assertTrue(rig.wait_until(lambda: not core_pids(self.program)), "a core is still running")
        self.assertFalse(accepts(17890))

    def secret(self):
        return re.search(r'^secret: "([^"]*)"$', self.rig.sandbox.core_config(), re.M).group(1)

    def test_start_runs_the_real_core_and_stop_ends_it(self):
        self.start("rule")
        pid = self.the_core()
        self.assertTrue(accepts(17890))
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().decode().split("\0")[:-1]
        self.assertEqual(argv, [self.program, "-d", self.runtime, "-f", os.path.join(self.runtime, "config.yaml")])
        status, version = controller("/version", self.secret())
        self.assertEqual(status, 200)
        self.assertEqual(version["version"], "v1.19.30")
        self.assertEqual(controller("/version")[0], 401)
        self.assertEqual(controller("/version", "not-the-secret")[0], 401)
        self.assertIn("Mixed(http+socks) proxy listening at: 127.0.0.1:17890", self.rig.sandbox.core_log())

        status = self.rpc.call("stop_shield")
        self.assertFalse(status["mihomo_running"] or status["sysproxy_active"])
        self.assertTrue(status["last_message"].startswith("护盾已关闭 · "), status["last_message"])
        self.assert_no_core()

    def test_a_running_core_contacts_nothing_by_itself(self):
        for recorder in [self.rig.system_resolver, self.rig.doh] + self.rig.public_dns:
            recorder.clear()
        self.start("rule")
        time.sleep(1)
        self.assertEqual(self.rig.traffic("vpn") + self.rig.traffic("isp"), [])
        for recorder in [self.rig.system_resolver, self.rig.doh] + self.rig.public_dns:
            self.assertEqual(recorder.seen(), [], recorder.name)

    def test_a_mode_change_reaches_the_core_at_the_next_start(self):
        self.start("rule")
        first = self.the_core()
        status = self.rpc.call("set_routing_mode", {"mode": "global"})
        self.assertEqual(status["routing_mode"], "global")
        self.assertEqual(controller("/configs", self.secret())[1]["mode"], "rule")
        self.assert_reached(self.request("http-connect", "www.baidu.com"), "domestic", "direct")

        status = self.rpc.call("start_shield")
        self.assertTrue(status["shield_active"])
        self.wait_until_routing()
        self.assertFalse(rig.harness.process_alive(first))
        self.assertNotEqual(self.the_core(), first)
        self.assertEqual(controller("/configs", self.secret())[1]["mode"], "global")
        self.assert_reached(self.request("http-connect", "www.baidu.com"), "domestic", "vpn>isp")

    def test_emergency_restore_ends_the_real_core(self):
        self.start("rule")
        status = self.rpc.call("emergency_restore_network")
        self.assertTrue(status["last_message"].startswith("已执行全面恢复 · "), status["last_message"])
        self.assertFalse(status["mihomo_running"] or status["sysproxy_active"])
        self.assert_no_core()

    def test_a_crashed_core_leaves_the_mixed_port_closed(self):
        self.start("rule")
        os.kill(self.the_core(), signal.SIGKILL)
        # The status sees the end once every thread of the core has ended.
        self.assertTrue(rig.wait_until(lambda: not self.rpc.call("get_shield_status")["mihomo_running"]))
        self.assertTrue(self.rpc.call("get_shield_status")["sysproxy_active"])  # programs keep asking the dead port
        self.rig.sites["ai"].clear()
        self.assertEqual(self.request("socks5", "www.claude.ai").label, "failed")
        self.assertEqual(self.rig.sites["ai"].seen(), [])
        self.rpc.call("stop_shield")

    def test_a_core_that_exits_at_start_fails_the_start_with_its_log(self):
        # Without its geodata the core tries to download it (directly, asking the machine's
        # resolver for the download host), cannot, and exits with status 1.
        self.rpc.call("stop_shield")
        self.rig.sandbox.write_profile(rig.profile())
        saved = {}
        for name in ("Country.mmdb", "GeoSite.dat"):
            path = os.path.join(self.runtime, name)
            with open(path, "rb") as f:
                saved[path] = f.read()
            os.remove(path)
        self.rig.system_resolver.clear()
        try:
            started = time.monotonic()
            with self.assertRaises(rig.harness.CommandError) as failure:
                self.rpc.call("start_shield")
            took = time.monotonic() - started
        finally:
            for path, data in saved.items():
                with open(path, "wb") as f:
                    f.write(data)
        text = str(failure.exception)
        self.assertTrue(text.startswith("mihomo 内核启动后意外退出 (exit code: 1）："), text)
        tail = text.split("）：", 1)[1].split(" | ")
        self.assertLessEqual(len(tail), 6)
        self.assertIn("Parse config error", tail[-1])
        self.assertLess(took, 3.5)
        self.assertIn("github.com", self.rig.system_resolver.names())
        status = self.rpc.call("get_shield_status")
        self.assertFalse(status["mihomo_running"] or status["sysproxy_active"])
        self.assert_no_core()
        core_case.report("A start without geodata:", [("error", text), ("the machine's resolver was asked for",
                                                                         sorted(set(self.rig.system_resolver.names())))])

    # Another program on 127.0.0.1:17890 would answer the readiness wait in the core's place (the
    # real core logs "address already in use" and keeps running) and the system proxy would hand
    # every program's traffic to it: the start refuses before launching the core.
    def test_a_mixed_port_held_by_another_program_fails_the_start(self):
        self.rpc.call("stop_shield")
        self.rig.sandbox.write_profile(rig.profile())
        squatter = socket.socket()
        squatter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        squatter.bind(("127.0.0.1", 17890))
        squatter.listen()
        try:
            with self.assertRaises(rig.harness.CommandError):
                self.rpc.call("start_shield")
        finally:
            squatter.close()
            self.rpc.call("stop_shield")


if __name__ == "__main__":
    core_case.main()
