"""The anti-leak shield end to end, through one `quillon_testhost rpc` process per quillon run.

What these tests probe: that the user's own GNOME proxy setting always comes back exactly (after
stops, restarts, emergency restores, clears, a crashed core, and quillon killed mid-start), that at
most one proxy core runs, and that statuses never claim protection that is not in force.
What they cannot see: the real proxy core (a stand-in listens on 127.0.0.1:17890 instead) and
GNOME applications actually following the setting.
"""
import json
import os
import signal
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (CommandError, Sandbox, free_port, microsocks, port_is_free, process_alive,  # noqa: E402
                     tinyproxy, wait_for_port)
from shield_cases import (GNOME_USER_PROXY as USER_PROXY, QuillonRuns, SharedShieldCases,  # noqa: E402
                          FOLLOWING, TAKEOVER, saved_profile, started)


class ShieldTest(QuillonRuns, unittest.TestCase):
    def setUp(self):
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.close)
        self.folder = self.sandbox.root
        self.sandbox.start_time_zone_service("Asia/Shanghai")
        self.sandbox.set_user_proxy(USER_PROXY["mode"], USER_PROXY["hosts"], USER_PROXY["ignore"])
        self.original_proxy = self.sandbox.proxy_snapshot()
        self.track_rpcs()

    def assert_user_proxy_back(self):
        self.assertEqual(self.sandbox.proxy_snapshot(), self.original_proxy)

    def assert_no_core(self):
        deadline = time.monotonic() + 3
        while process_alive(self.sandbox.core_pid()) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(process_alive(self.sandbox.core_pid()), "a proxy core is still running")

    def assert_core_never_ran(self):
        self.assertIsNone(self.sandbox.core_pid())


class SharedCases(SharedShieldCases, ShieldTest):
    """The cases the Wine test runs too (tests/e2e/shield_cases.py)."""
    KILL_DELAYS = [0.0, 0.02, 0.05, 0.1, 0.2, 0.35, 0.5, 0.8, 1.5]

    def vpn_proxy(self, port):
        return microsocks(port)


class QuickSetupToRunningShield(ShieldTest):
    def test_found_vpn_then_start_routing_stop_restore_clear(self):
        if not port_is_free(7890):
            self.skipTest("port 7890 is taken on this machine; the automatic detection needs it")
        self.daemon(microsocks(7890))
        isp_port = free_port()
        self.daemon(microsocks(isp_port))
        rpc = self.rpc()

        profile = rpc.call("setup_local_vpn_isp", {"input": {
            "isp_landing": {"enabled": False, "server": "  127.0.0.1  ", "port": isp_port},
            "routing_mode": "global", "label": "   "}})
        self.assertEqual(profile["relay_mode"], "local_vpn")
        self.assertEqual(profile["server_ip"], "127.0.0.1:7890")
        self.assertEqual(profile["label"], "静态 ISP 护盾 (127.0.0.1)")
        self.assertEqual(profile["isp_landing"]["server"], "127.0.0.1")
        self.assertTrue(profile["isp_landing"]["enabled"])
        self.assertEqual(profile["isp_landing"]["protocol"], "socks5")
        self.assertEqual(profile["local_vpn"]["port"], 7890)
        self.assertEqual(profile["local_vpn"]["process_name"], "microsocks")
        self.assertEqual(profile["local_vpn"]["label"],
                         "已通过本机监听端口识别本机 VPN：microsocks · 127.0.0.1:7890（SOCKS5）")
        self.assertEqual(self.sandbox.read_profile(), profile)

        status = rpc.call("get_shield_status")
        self.assertFalse(status["shield_active"])
        self.assertEqual(status["routing_mode"], "global")
        self.assertIn("WebRTC", status["last_message"])  # the guard's sentence after the save
        self.assertIn("America/Los_Angeles", self.sandbox.time_zone())

        status = rpc.call("start_shield")
        self.assertTrue(status["shield_active"])
        self.assertTrue(status["mihomo_running"])
        self.assertTrue(status["sysproxy_active"])
        self.assertFalse(status["killswitch_active"])
        self.assertEqual(status["last_message"], started("socks5"))
        self.assertEqual(status["terminal_proxy"], "on")
        self.assertEqual(status["local_vpn_target"], "microsocks (127.0.0.1:7890)")
        self.assertEqual(status["expected_egress_ip"], "127.0.0.1")
        taken = self.sandbox.proxy_snapshot()
        self.assertEqual(taken["mode"], "'manual'")
        self.assertEqual((taken["http.host"], taken["http.port"]), ("'127.0.0.1'", "17890"))
        config = open(os.path.join(self.sandbox.data, "quillon", "runtime", "config.yaml")).read()
        self.assertIn("mode: global\n", config)

        status = rpc.call("set_routing_mode", {"mode": "rule"})
        self.assertEqual(status["routing_mode"], "rule")
        self.assertTrue(status["shield_active"])
        self.assertEqual(self.sandbox.read_profile()["routing_mode"], "rule")

        status = rpc.call("stop_shield")
        self.assertFalse(status["shield_active"])
        self.assertFalse(status["mihomo_running"])
        self.assertFalse(status["sysproxy_active"])
        self.assertTrue(status["last_message"].startswith("护盾已关闭 · 已还原原有系统代理 ("))
        self.assertTrue(status["last_message"].endswith(" · 已还原终端与 Claude Code 的代理设置"), status["last_message"])
        self.assertEqual(status["terminal_proxy"], "idle")
        self.assert_user_proxy_back()
        self.assert_no_core()

        status = rpc.call("emergency_restore_network")
        self.assertEqual(status["last_message"],
                         "已执行全面恢复 · 系统代理已就绪 · 已还原浏览器 WebRTC 策略 · 系统时区已切换为 Asia/Shanghai")
        self.assertIn("Asia/Shanghai", self.sandbox.time_zone())
        self.assert_user_proxy_back()

        self.assertIsNone(rpc.call("clear_profile"))
        self.assertFalse(os.path.exists(os.path.join(self.sandbox.data, "quillon", "profile.json")))
        self.assertEqual(rpc.close(), 0)


class StartEdgeCases(ShieldTest):
    def start_with(self, profile, **env):
        self.sandbox.write_profile(profile)
        rpc = self.rpc(**env)
        return rpc, rpc.call("start_shield")

    def test_dedicated_profile_starts_in_local_mode_and_a_moved_vpn_is_found_again(self):
        if not port_is_free(7890):
            self.skipTest("port 7890 is taken on this machine; the detection needs it")
        self.daemon(microsocks(7890))
        isp_port = free_port()
        self.daemon(microsocks(isp_port))
        dead_port = free_port()
        rpc, status = self.start_with(saved_profile(dead_port, isp_port, relay_mode="dedicated_vps"))
        self.assertTrue(status["shield_active"])
        saved = self.sandbox.read_profile()
        self.assertEqual(saved["relay_mode"], "local_vpn")
        self.assertEqual(saved["server_ip"], "127.0.0.1:7890")
        self.assertEqual(saved["local_vpn"]["port"], 7890)
        self.assertEqual(status["active_server_ip"], "127.0.0.1:7890")
        rpc.call("stop_shield")
        self.assert_user_proxy_back()

    def test_tun_passthrough_reaches_the_isp_directly_and_is_labelled(self):
        isp_port = free_port()
        self.daemon(microsocks(isp_port))
        rpc, status = self.start_with(saved_profile(0, isp_port, kind="tun_passthrough"))
        self.assertTrue(status["shield_active"])
        self.assertEqual(status["local_vpn_target"], "本机全局 VPN 网卡")
        self.assertEqual(status["active_server_ip"], "local-tun-vpn")
        self.assertEqual(self.sandbox.read_profile()["isp_landing"]["protocol"], "socks5")
        rpc.call("stop_shield")
        self.assert_user_proxy_back()

    def test_an_explicit_protocol_is_not_probed(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.daemon(microsocks(isp_port))  # speaks SOCKS5, but the user said http
        rpc, status = self.start_with(saved_profile(vpn_port, isp_port, protocol="http", explicit_protocol=True))
        self.assertEqual(status["last_message"], started("http"))
        self.assertEqual(self.sandbox.read_profile()["isp_landing"]["protocol"], "http")
        rpc.call("stop_shield")

    def test_start_while_on_ends_the_old_core_and_keeps_the_first_backup(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        rpc, status = self.start_with(saved_profile(vpn_port, isp_port, explicit_protocol=True))
        first_core = self.sandbox.core_pid()
        status = rpc.call("start_shield")
        self.assertTrue(status["shield_active"])
        second_core = self.sandbox.core_pid()
        self.assertNotEqual(first_core, second_core)
        self.assertFalse(process_alive(first_core))
        self.assertTrue(process_alive(second_core))
        rpc.call("stop_shield")
        self.assert_user_proxy_back()  # the second takeover did not overwrite the user's backup
        self.assert_no_core()

    def test_takeover_failure_leaves_no_core(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        # Without GNOME's proxy schema the setting can be neither read nor written.
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port, explicit_protocol=True))
        rpc = self.rpc(XDG_DATA_DIRS="/nonexistent", GSETTINGS_SCHEMA_DIR="/nonexistent")
        with self.assertRaises(CommandError) as failure:
            rpc.call("start_shield")
        self.assertTrue(str(failure.exception).startswith("接管系统代理失败："), str(failure.exception))
        self.assert_no_core()
        status = rpc.call("get_shield_status")
        self.assertFalse(status["mihomo_running"])
        self.assertEqual(status["last_message"], "填写静态 ISP 即可一键开启防泄漏护盾")

    def test_a_crashed_core_is_seen_by_the_status(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        rpc, status = self.start_with(saved_profile(vpn_port, isp_port, explicit_protocol=True))
        os.kill(self.sandbox.core_pid(), signal.SIGKILL)
        time.sleep(0.2)
        status = rpc.call("get_shield_status")
        self.assertFalse(status["mihomo_running"])
        self.assertFalse(status["shield_active"])
        self.assertTrue(status["sysproxy_active"])  # fail-closed: the proxy still points at the dead port
        status = rpc.call("stop_shield")
        self.assertFalse(status["sysproxy_active"])
        self.assert_user_proxy_back()


class EchoStandIn:
    """A loopback listener standing in for the IPv4 echo service: it counts connections and the
    bytes they carried, and answers nothing."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.received = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._hold, args=(connection,), daemon=True).start()

    def _hold(self, connection):
        with connection:
            connection.settimeout(10)
            data = b""
            try:
                while True:
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            self.received.append(data)

    def close(self):
        self.server.close()


class ChainProof(ShieldTest):
    """A start proves once that the way the core dials answers: through the local VPN to the ISP,
    its login, and a CONNECT through it to the echo service. A broken link is a problem of the
    status; the shield stays on (it fails closed) and the start does not fail."""

    def setUp(self):
        super().setUp()
        self.echo = EchoStandIn()
        self.addCleanup(self.echo.close)

    def test_each_broken_link_is_named_and_the_good_chain_is_quiet(self):
        vpn_port, isp_port, http_vpn_port, nothing = free_port(), free_port(), free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.daemon(microsocks(isp_port, "isp", "secret"))
        # tinyproxy opens tunnels only to its own port and 443: it refuses the way to the ISP.
        self.daemon(tinyproxy(http_vpn_port, self.sandbox.root))
        isp = "127.0.0.1:%d" % isp_port
        cases = [
            ("the good chain", vpn_port, "socks5", isp_port, "secret", None),
            ("a wrong password", vpn_port, "socks5", isp_port, "wrongpass", "链路验证未通过：静态 ISP %s 拒绝了登录" % isp),
            ("nothing listening at the ISP", vpn_port, "socks5", nothing, "secret",
             "链路验证未通过：经本机 VPN 连不上静态 ISP 127.0.0.1:%d" % nothing),
            ("a local VPN that refuses the ISP", http_vpn_port, "http", isp_port, "secret",
             "链路验证未通过：本机 VPN（127.0.0.1:%d）未能连通静态 ISP %s" % (http_vpn_port, isp)),
        ]
        rpc = self.rpc(QUILLON_TEST_OUTSIDE_BASE="http://127.0.0.1:%d" % self.echo.port)
        for name, vpn, vpn_protocol, isp_at, password, problem in cases:
            with self.subTest(name):
                profile = saved_profile(vpn, isp_at, explicit_protocol=True, protocol="socks5", username="isp",
                                        password=password)
                profile["local_vpn"]["protocol"] = vpn_protocol
                self.sandbox.write_profile(profile)
                status = rpc.call("start_shield")
                self.assertTrue(status["shield_active"], status)
                self.assertEqual(status["last_message"], started("socks5"))
                self.assertEqual(status["chain_broken"], problem is not None, status)
                if problem is None:
                    self.assertEqual(status["problems"], [])
                else:
                    self.assertEqual(len(status["problems"]), 1, status)
                    self.assertTrue(status["problems"][0].startswith(problem), status["problems"][0])
                self.assertEqual(rpc.call("get_shield_status")["problems"], status["problems"])
        status = rpc.call("stop_shield")
        self.assertEqual((status["problems"], status["chain_broken"]), ([], False))
        self.assert_user_proxy_back()
        deadline = time.monotonic() + 3
        while len(self.echo.received) < 1 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.echo.received, [b""])  # the good chain's CONNECT, and nothing beyond it


class LeavingTheHostAsItWas(ShieldTest):
    def test_a_signal_ends_quillon_with_the_exit_cleanup(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port, explicit_protocol=True))
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                rpc = self.rpc()
                self.assertTrue(rpc.call("start_shield")["sysproxy_active"])
                self.assertNotEqual(self.sandbox.proxy_snapshot(), self.original_proxy)
                rpc.process.send_signal(number)
                self.assertEqual(rpc.process.wait(timeout=20), -number)  # ended by the signal itself
                self.assert_user_proxy_back()
                self.assert_no_core()
                self.assertFalse(os.path.exists(self.sandbox.runtime_file("prev_sysproxy.json")))

    def test_overlapping_commands_finish_keep_one_core_and_end_consistent(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port, explicit_protocol=True))
        rpc = self.rpc()
        most_cores = [0]
        watching = [True]

        def watch():
            while watching[0]:
                most_cores[0] = max(most_cores[0], len(self.sandbox.cores()))
                time.sleep(0.01)

        watcher = threading.Thread(target=watch)
        watcher.start()
        plan = (["start_shield"] * 6 + ["stop_shield"] * 6 + ["get_shield_status"] * 8 +
                ["emergency_restore_network"] * 4 + ["set_routing_mode"] * 6)
        plan = [plan[(i * 7) % len(plan)] for i in range(len(plan))]  # interleave kinds
        ids = []
        for i, command in enumerate(plan):
            args = {"mode": "global" if i % 2 else "rule"} if command == "set_routing_mode" else {}
            ids.append(rpc.send(command, args))
        answers = [rpc.wait(request_id, seconds=120) for request_id in ids]
        watching[0] = False
        watcher.join()
        self.assertEqual(len(answers), len(plan))
        self.assertLessEqual(most_cores[0], 1)
        status = rpc.call("stop_shield")
        self.assertFalse(status["shield_active"])
        self.assertFalse(status["mihomo_running"])
        self.assertFalse(status["sysproxy_active"])
        self.assertEqual(self.sandbox.cores(), [])
        self.assert_user_proxy_back()
        self.assertEqual(rpc.close(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
