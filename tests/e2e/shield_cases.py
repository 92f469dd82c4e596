"""The shield's end-to-end cases that read the same on Linux and under Wine, and the profiles and
texts every shield test builds.

A platform's base test class mixes QuillonRuns (rpc(), daemon()) into its unittest.TestCase, and
one class of its own runs SharedShieldCases on that base, which gives it:
self.sandbox (a quillon_client launcher with write_profile and runtime_file), self.folder (where
helper programs keep their files), vpn_proxy(port) (the Linux proxy that plays the local VPN),
assert_user_proxy_back(), assert_no_core(), assert_core_never_ran(), and KILL_DELAYS (when to kill a
quillon in the middle of a start, in seconds).
"""
import os
import time

from quillon_client import CommandError, Rpc, free_port, microsocks, tinyproxy

LABEL = "静态 ISP 护盾 (127.0.0.1)"
TAKEOVER = "系统代理已自动接管至 127.0.0.1:17890"
# What a start adds when the terminals and Claude Code follow the shield (the profile's default).
FOLLOWING = " · 终端与 Claude Code 已跟随护盾 (127.0.0.1:17890)"
# The user's own GNOME proxy: loopback only, since detection probes it and nothing listens there.
GNOME_USER_PROXY = {
    "mode": "manual",
    "hosts": {"http": ("127.0.0.9", 3128), "https": ("127.0.0.9", 3129), "socks": ("", 0)},
    "ignore": ["localhost", "*.corp.example"],
}


def landing(port, **extra):
    value = {"enabled": True, "server": "127.0.0.1", "port": port}
    value.update(extra)
    return value


def saved_profile(vpn_port, isp_port, relay_mode="local_vpn", kind="local_proxy", label=LABEL, **landing_extra):
    return {
        "relay_mode": relay_mode,
        "local_vpn": {"kind": kind, "protocol": "socks5", "host": "127.0.0.1", "port": vpn_port},
        "label": label,
        "server_ip": "127.0.0.1:%d" % vpn_port,
        "provisioned_at": "2026-12-14T05:06:07+00:00",
        "isp_landing": landing(isp_port, **landing_extra),
    }


def manual_vpn(port):
    """A local VPN as the user types it in."""
    return {"kind": "local_proxy", "protocol": "socks5", "host": "127.0.0.1", "port": port,
            "process_name": None, "label": "本机 VPN (127.0.0.1:%d)" % port}


def started(protocol, following=FOLLOWING):
    """The status line of a shield started on the ISP at 127.0.0.1."""
    return "防泄漏护盾已开启（静态 ISP 127.0.0.1 · %s）· %s%s" % (protocol, TAKEOVER, following)


class QuillonRuns:
    """The quillons and helper programs of one test, ended with it."""

    def track_rpcs(self):
        """Every quillon the test starts is killed at its end if it still runs."""
        self.rpcs = []
        self.addCleanup(lambda: [rpc.kill() for rpc in self.rpcs if rpc.process.poll() is None])

    def rpc(self, **extra_env):
        rpc = Rpc(self.sandbox, extra_env)
        self.rpcs.append(rpc)
        return rpc

    def daemon(self, daemon):
        self.sandbox.daemons.append(daemon)
        return daemon


class SharedShieldCases(QuillonRuns):

    def test_manual_vpn_and_an_http_isp_are_used_as_given(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(self.vpn_proxy(vpn_port))
        self.daemon(tinyproxy(isp_port, self.folder))
        rpc = self.rpc()
        manual = manual_vpn(vpn_port)
        profile = rpc.call("setup_local_vpn_isp", {"input": {"isp_landing": landing(isp_port), "local_vpn": manual}})
        self.assertEqual(profile["local_vpn"], manual)
        self.assertEqual(profile["server_ip"], "127.0.0.1:%d" % vpn_port)
        self.assertEqual(profile["isp_landing"]["protocol"], "http")

        status = rpc.call("start_shield")
        self.assertTrue(status["shield_active"])
        self.assertEqual(status["last_message"], started("http"))
        rpc.call("stop_shield")
        self.assert_user_proxy_back()
        # The program's exit cleanup leaves the restored setting alone.
        self.assertEqual(rpc.close(), 0)
        self.assert_user_proxy_back()
        self.assert_no_core()

    def test_safe_mode_refuses_to_start_and_touches_nothing(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port))
        rpc = self.rpc(QUILLON_SAFE_MODE="1")
        with self.assertRaises(CommandError) as failure:
            rpc.call("start_shield")
        self.assertEqual(str(failure.exception), "当前处于 QUILLON_SAFE_MODE=1 安全模式，已拦截系统网络写操作。")
        self.assertEqual(rpc.call("stop_shield")["last_message"], "只读保护模式：未改动宿主机系统网络。")
        self.assertEqual(rpc.call("emergency_restore_network")["last_message"],
                         "只读保护模式：未改动宿主机系统网络与环境设置。")
        self.assertFalse(os.path.exists(os.path.dirname(self.sandbox.runtime_file("config.yaml"))))
        self.assert_core_never_ran()
        self.assert_user_proxy_back()
        self.assertEqual(rpc.close(), 0)
        self.assert_user_proxy_back()
        self.assert_core_never_ran()

    def test_quillon_killed_at_any_point_of_a_start_then_a_new_quillon_restores(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.daemon(microsocks(isp_port))
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port))
        # The core listens only after 300 ms, so kills land before, during and after its launch.
        for i, delay in enumerate(self.KILL_DELAYS):
            with self.subTest(delay=delay):
                doomed = self.rpc(FAKE_MIHOMO_MODE="listen_after=300")
                doomed.send("start_shield")
                time.sleep(delay)
                doomed.kill()
                self.assert_no_core()  # the core never outlives quillon
                rescuer = self.rpc()
                rescuer.call("emergency_restore_network" if i % 2 else "stop_shield")
                self.assertEqual(rescuer.close(), 0)
                self.assert_user_proxy_back()

    def test_killed_mid_shield_is_reported_at_the_next_start_and_each_way_out_works(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.daemon(microsocks(isp_port))
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port))
        clean = self.rpc()
        self.assertIsNone(clean.call("get_left_behind"), "nothing was left behind, yet something was reported")
        self.assertEqual(clean.close(), 0)
        for way_out in ("emergency_restore_network", "start_shield"):
            with self.subTest(way_out=way_out):
                doomed = self.rpc()
                self.assertTrue(doomed.call("start_shield")["shield_active"])
                doomed.kill()
                self.assert_no_core()
                after = self.rpc()
                left = after.call("get_left_behind")
                self.assertEqual(left, {"system_proxy": True, "proxy_backup": True})
                if way_out == "start_shield":
                    self.assertTrue(after.call("start_shield")["shield_active"])
                    self.assertIsNone(after.call("get_left_behind"), "the warning outlived a running shield")
                    # The new shield kept the user's own setting as the one to give back.
                    after.call("stop_shield")
                else:
                    after.call("emergency_restore_network")
                self.assert_user_proxy_back()
                self.assertIsNone(after.call("get_left_behind"))
                self.assertEqual(after.close(), 0)
                self.assert_user_proxy_back()
                self.assert_no_core()
