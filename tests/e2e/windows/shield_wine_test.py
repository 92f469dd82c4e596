"""quillon.exe end to end under Wine, through `quillon.exe rpc` and `quillon.exe invoke`.

What these tests probe: that the user's own Internet Settings values always come back byte for byte
(after stops, emergency restores, a clear, and quillon.exe killed mid-start), every restore path
of the system proxy backup, the refresh calls after each write, that the core never outlives
quillon.exe, detection of real Linux proxies, of a Windows listener and of a TUN adapter, and that
text crosses the command line and pipes as UTF-8 with an app data folder named in Chinese.
What Wine cannot show is listed in the report of the Windows build (README, "Windows build").

The whole module runs in a network namespace of its own when it can make one (as root): only
loopback exists there, the fixed ports (7890, 17890) are this test's alone, and a TUN adapter can
be made. Otherwise the cases that need those skip.
"""
import fcntl
import json
import os
import re
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_harness import (FAKE_CORE_EXE, INTERNET_SETTINGS, LOCAL_APP_DATA, POLICIES,  # noqa: E402
                          CommandError, Rpc, Sandbox, WinePrefix, accepts, dante, free_port, microsocks,
                          port_is_free, tinyproxy, wait_for)
from shield_cases import QuillonRuns, SharedShieldCases, saved_profile, started  # noqa: E402

IN_NAMESPACE = os.environ.get("QUILLON_E2E_NETNS") == "1"
# The user's own setting: on, a loopback proxy nothing listens on, and a bypass list with text
# that only survives a faithful UTF-16 round trip.
USER_PROXY = (1, "127.0.0.5:8080", "localhost;*.corp.example;内网.example;<local>")
USER_ENVIRONMENT = r"HKCU\Environment"
BYPASS = ("localhost;127.*;10.*;" + ";".join("172.%d.*" % n for n in range(16, 32)) + ";192.168.*;<local>")


class WineTest(QuillonRuns, unittest.TestCase):
    def setUp(self):
        self.prefix = WinePrefix()
        self.addCleanup(self.prefix.close)
        self.sandbox = Sandbox(self.prefix, USER_PROXY)
        self.addCleanup(self.sandbox.close)
        self.folder = self.prefix.root
        self.original_proxy = self.sandbox.internet_settings()
        self.track_rpcs()

    def needs_fixed_port(self, port):
        if not port_is_free(port):
            self.skipTest("port %d is taken on this machine (no network namespace of our own)" % port)

    def assert_user_proxy_back(self):
        self.assertEqual(self.sandbox.internet_settings(), self.original_proxy)

    def assert_no_core(self):
        # Wine's server closes a dead program's sockets a moment after the program is gone.
        wait_for(lambda: not self.sandbox.cores() and not accepts(17890), 5)
        self.assertEqual(self.sandbox.cores(), [], "a proxy core is still running")
        self.assertFalse(accepts(17890), "something still listens on the core's port")

    def assert_core_never_ran(self):
        self.assertEqual(self.sandbox.cores(), [])


class SharedCases(SharedShieldCases, WineTest):
    """The cases the Linux test runs too (tests/e2e/shield_cases.py)."""
    KILL_DELAYS = [0.0, 0.3, 0.6, 0.9, 1.3, 2.0, 3.0]

    def vpn_proxy(self, port):
        return dante(port, self.folder)


class QuickSetupToRunningShield(WineTest):
    def test_found_vpn_then_start_routing_stop_restore_clear(self):
        self.needs_fixed_port(7890)
        self.daemon(microsocks(7890))
        isp_port = free_port()
        self.daemon(microsocks(isp_port))
        rpc = self.rpc()

        setup = {"isp_landing": {"enabled": False, "server": "  127.0.0.1  ", "port": isp_port},
                 "routing_mode": "global", "label": "   "}
        # A Linux program's listener has no Windows process, so no owner, under Wine: detection
        # does not hand it the ISP password until the user names it.
        with self.assertRaises(CommandError) as refused:
            rpc.call("setup_local_vpn_isp", {"input": setup})
        self.assertEqual(str(refused.exception),
                         "未检测到运行中的本机 VPN。请先开启电脑上的 VPN 软件，或展开下方手动填写本机 VPN 端口。")
        named = {"kind": "local_proxy", "protocol": "socks5", "host": "127.0.0.1", "port": 7890,
                 "process_name": None, "label": "本机 VPN (127.0.0.1:7890)"}
        profile = rpc.call("setup_local_vpn_isp", {"input": dict(setup, local_vpn=named)})
        self.assertEqual(profile["server_ip"], "127.0.0.1:7890")
        self.assertEqual(profile["isp_landing"]["protocol"], "socks5")
        self.assertEqual(profile["local_vpn"], named)
        self.assertEqual(self.sandbox.read_profile(), profile)
        # The environment guard ran after the save: WebRTC policies and the ISP's zone (the fallback).
        self.assertTrue(rpc.call("get_shield_status")["last_message"].startswith("已自动加固 WebRTC（Chrome / Edge / Brave）"))
        self.assertEqual(self.prefix.reg_values(POLICIES + r"\Google\Chrome")["WebRtcIPHandlingPolicy"],
                         ("REG_SZ", "disable_non_proxied_udp"))
        self.assertEqual(self.sandbox.time_zone(), "Pacific Standard Time")

        status = rpc.call("start_shield")
        self.assertTrue(status["shield_active"])
        self.assertTrue(status["mihomo_running"])
        self.assertTrue(status["sysproxy_active"])
        self.assertEqual(status["last_message"], started("socks5"))
        self.assertEqual((self.prefix.reg_values(USER_ENVIRONMENT) or {}).get("HTTPS_PROXY"),
                         ("REG_SZ", "http://127.0.0.1:17890"))
        self.assertEqual(status["local_vpn_target"], "127.0.0.1:7890")
        self.assertEqual(len(self.sandbox.cores()), 1)
        status = rpc.call("get_shield_status")
        self.assertEqual((status["shield_active"], status["mihomo_running"], status["sysproxy_active"]),
                         (True, True, True))
        self.assertEqual((status["routing_mode"], status["active_server_ip"]), ("global", "127.0.0.1:7890"))
        values = self.prefix.reg_values(INTERNET_SETTINGS)
        self.assertEqual(values["ProxyEnable"], ("REG_DWORD", "0x1"))
        self.assertEqual(values["ProxyServer"], ("REG_SZ", "127.0.0.1:17890"))
        self.assertEqual(values["ProxyOverride"], ("REG_SZ", BYPASS))
        with open(self.sandbox.runtime_file("prev_sysproxy.json"), encoding="utf-8") as f:
            self.assertEqual(f.read(), json.dumps({"proxy_enable": USER_PROXY[0], "proxy_server": USER_PROXY[1],
                                                   "proxy_override": USER_PROXY[2], "absent": []},
                                                  indent=2, ensure_ascii=False))
        with open(self.sandbox.runtime_file("config.yaml"), encoding="utf-8") as f:
            self.assertIn("mode: global\n", f.read())

        status = rpc.call("set_routing_mode", {"mode": "rule"})
        self.assertEqual(status["routing_mode"], "rule")
        self.assertEqual(self.sandbox.read_profile()["routing_mode"], "rule")

        status = rpc.call("stop_shield")
        self.assertFalse(status["shield_active"])
        self.assertFalse(status["mihomo_running"])
        self.assertFalse(status["sysproxy_active"])
        self.assertEqual(status["last_message"],
                         "护盾已关闭 · 已还原原有系统代理 (127.0.0.5:8080) · 已还原终端与 Claude Code 的代理设置")
        self.assertNotIn("HTTPS_PROXY", self.prefix.reg_values(USER_ENVIRONMENT) or {})
        self.assert_user_proxy_back()
        self.assert_no_core()
        self.assertFalse(os.path.exists(self.sandbox.runtime_file("prev_sysproxy.json")))

        status = rpc.call("emergency_restore_network")
        self.assertEqual(status["last_message"], "已执行全面恢复 · 系统代理已就绪 · 已还原浏览器 WebRTC 策略 · "
                                                 "系统时区已切换为 China Standard Time")
        self.assertEqual(self.sandbox.time_zone(), "China Standard Time")
        self.assertNotIn("WebRtcIPHandlingPolicy", self.prefix.reg_values(POLICIES + r"\Google\Chrome") or {})
        self.assert_user_proxy_back()

        self.assertIsNone(rpc.call("clear_profile"))
        self.assertFalse(os.path.exists(os.path.join(self.sandbox.data, "profile.json")))
        self.assertEqual(rpc.close(), 0)
        self.assert_user_proxy_back()


class SystemProxyRestorePaths(WineTest):
    """Every path of the restore, run by quillon.exe's emergency restore against the prefix's registry."""

    def test_each_backup_and_registry_state_is_restored_as_its_path_says(self):
        ours = "127.0.0.1:17890"
        cases = [
            # (name, backup file text or None, registry before, proxy message, registry after)
            ("foreign backup", {"proxy_enable": 1, "proxy_server": "127.0.0.5:8080", "proxy_override": "<local>"},
             (1, ours, BYPASS), "已还原原有系统代理 (127.0.0.5:8080)", (1, "127.0.0.5:8080", "<local>")),
            ("backup of our own takeover", {"proxy_enable": 1, "proxy_server": "http=" + ours + ";https=" + ours,
                                            "proxy_override": "local.example"},
             (1, ours, BYPASS), "已还原系统代理设置", (0, ours, "local.example")),
            ("backup of a proxy that was off", {"proxy_enable": 0, "proxy_server": "", "proxy_override": ""},
             (1, ours, BYPASS), "已还原系统代理设置", (0, ours, BYPASS)),
            ("no backup, ours by name", None, (1, "localhost:17890", "x"), "已清理本机代理 (17890)",
             (0, "localhost:17890", "x")),
            ("no backup, foreign", None, (1, "127.0.0.5:8080", "y"), "系统代理已就绪", (1, "127.0.0.5:8080", "y")),
            ("damaged backup", "{\"proxy_enable\": 1", (0, "127.0.0.5:8080", "z"), "系统代理已就绪",
             (0, "127.0.0.5:8080", "z")),
        ]
        runtime = os.path.join(self.sandbox.data, "runtime")
        os.makedirs(runtime, exist_ok=True)
        backup_file = os.path.join(runtime, "prev_sysproxy.json")
        for name, backup, before, message, after in cases:
            with self.subTest(name):
                self.sandbox.set_user_proxy(*before)
                if backup is None:
                    if os.path.exists(backup_file):
                        os.remove(backup_file)
                else:
                    with open(backup_file, "w", encoding="utf-8") as f:
                        f.write(backup if isinstance(backup, str) else json.dumps(backup, indent=2))
                done = self.sandbox.invoke("emergency_restore_network")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(json.loads(done.stdout)["last_message"].startswith("已执行全面恢复 · " + message + " · "),
                                done.stdout)
                values = self.prefix.reg_values(INTERNET_SETTINGS)
                self.assertEqual(values["ProxyEnable"], ("REG_DWORD", "0x%x" % after[0]))
                self.assertEqual(values["ProxyServer"], ("REG_SZ", after[1]))
                self.assertEqual(values["ProxyOverride"], ("REG_SZ", after[2]))
                # A successful restore with a backup deletes it; a damaged one stays for the user.
                self.assertEqual(os.path.exists(backup_file), isinstance(backup, str))

    def test_every_write_is_announced_to_wininet_settings_changed_then_refresh(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port, protocol="socks5", explicit_protocol=True))
        trace = os.path.join(self.folder, "wininet.trace")
        with open(trace, "w") as stderr:
            rpc = Rpc(self.sandbox, {"WINEDEBUG": "-all,trace+wininet"}, stderr=stderr)
            self.rpcs.append(rpc)
            rpc.call("start_shield")
            rpc.call("stop_shield")
            self.assertEqual(rpc.close(), 0)
        with open(trace, encoding="utf-8", errors="replace") as f:
            calls = re.findall(r"InternetSetOptionW \((\w+) (\d+) (\w+) (\d+)\)", f.read())
        # No handle, no buffer, length 0: option 39 (settings changed), then 37 (refresh), once
        # after the takeover's writes and once after the restore's.
        null = "0" * 16
        self.assertEqual(calls, [(null, "39", null, "0"), (null, "37", null, "0")] * 2)


class LeavingTheHostAsItWas(WineTest):
    def test_the_core_ends_with_a_killed_quillon_and_a_new_one_restores(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port, explicit_protocol=True))
        rpc = self.rpc()
        self.assertTrue(rpc.call("start_shield")["shield_active"])
        self.assertEqual(len(self.sandbox.cores()), 1)
        rpc.kill()
        self.assert_no_core()
        self.assertEqual(self.prefix.reg_values(INTERNET_SETTINGS)["ProxyServer"], ("REG_SZ", "127.0.0.1:17890"))
        rescuer = self.rpc()
        rescuer.call("stop_shield")
        self.assertEqual(rescuer.close(), 0)
        self.assert_user_proxy_back()


class Detection(WineTest):
    def test_real_linux_proxies_on_a_fixed_port(self):
        self.needs_fixed_port(7890)
        for start in (lambda: microsocks(7890), lambda: dante(7890, self.folder),
                      lambda: tinyproxy(7890, self.folder)):
            daemon = start()
            try:
                found = self.sandbox.invoke("detect_local_vpn")
                self.assertEqual(found.returncode, 0, found.stderr)
                detection = json.loads(found.stdout)
                # Under Wine a Linux program's listener has no owner to read: it is passed over.
                self.assertFalse(detection["detected"])
                self.assertEqual(detection["detail"],
                                 "暂未检测到运行中的本机 VPN。请先开启电脑上的 VPN 软件，再点击「重新检测」。"
                                 "已跳过 127.0.0.1:7890：无法确认监听该端口的程序属于您；"
                                 "如确是您的 VPN，请在快速设置中手动填写该地址。")
            finally:
                daemon.stop()
                wait_for(lambda: port_is_free(7890), 5)

    def test_a_listener_started_under_wine_is_named(self):
        self.needs_fixed_port(7890)
        tools = self.prefix.unix_path("C:\\vpn")
        os.makedirs(tools)
        subprocess.run(["cp", FAKE_CORE_EXE, os.path.join(tools, "vpnclient.exe")], check=True)
        listener = self.prefix.popen("C:\\vpn\\vpnclient.exe", env={"FAKE_MIHOMO_PORT": "7890"},
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: accepts(7890), 20))
            detection = json.loads(self.sandbox.invoke("detect_local_vpn").stdout)
            # It accepts and closes at once: not SOCKS5, so a second connection makes it HTTP.
            self.assertEqual((detection["protocol"], detection["port"]), ("http", 7890))
            self.assertEqual(detection["process_name"], "vpnclient")
            self.assertEqual(detection["detail"], "已通过本机监听端口识别本机 VPN：vpnclient · 127.0.0.1:7890（HTTP）")
        finally:
            listener.kill()
            listener.wait(timeout=10)

    def test_a_tun_adapter_of_this_namespace_is_found(self):
        if not IN_NAMESPACE:
            self.skipTest("needs a network namespace of our own (root)")
        with open_tun("quillon-tun0"):
            subprocess.run(["ip", "link", "set", "quillon-tun0", "up"], check=True)
            detection = json.loads(self.sandbox.invoke("detect_local_vpn").stdout)
        self.assertTrue(detection["detected"])
        self.assertEqual(detection["kind"], "tun_passthrough")
        self.assertEqual(detection["tun_adapters"], ["quillon-tun0"])
        self.assertEqual(detection["detail"], "已检测到全局 VPN 虚拟网卡（quillon-tun0），将直接借道该 VPN 串联静态 ISP")


class CommandLineAndText(WineTest):
    def test_utf16_arguments_utf8_pipes_and_a_chinese_app_data_folder(self):
        profile = saved_profile(free_port(), free_port())
        profile["label"] = "护盾 · 测试 \"引号\" \\ 反斜杠"
        saved = self.sandbox.invoke("save_profile", {"profile": profile})
        self.assertEqual(saved.returncode, 0, saved.stderr)
        self.assertEqual(json.loads(saved.stdout)["label"], profile["label"])
        self.assertEqual(self.sandbox.read_profile()["label"], profile["label"])
        self.assertTrue(saved.stdout.endswith("}\n"), repr(saved.stdout[-3:]))  # "\n" alone ends a line

        safety = json.loads(self.sandbox.invoke("get_environment_safety").stdout)
        self.assertEqual(safety["os"], "windows")
        self.assertEqual(safety["app_data_dir"], LOCAL_APP_DATA + "\\quillon")
        self.assertEqual(safety["mihomo_binary_path"], LOCAL_APP_DATA + "\\quillon\\bin\\mihomo.exe")

        rpc = self.rpc()
        self.assertEqual(rpc.call("load_profile")["label"], profile["label"])
        with self.assertRaises(CommandError) as failure:
            rpc.call("set_routing_mode", {"mode": "全局"})
        self.assertIn("set_routing_mode", str(failure.exception))
        self.assertEqual(rpc.close(), 0)
        self.assertTrue(all(line.endswith("}\n") and "\r" not in line for line in rpc.lines))

    def test_exit_codes(self):
        # quillon.exe without arguments is the desktop program: desktop_wine_test.py runs it.
        rejected = self.sandbox.invoke("provision_server", {})
        self.assertEqual(rejected.returncode, 2)
        failed = self.sandbox.invoke("start_shield")
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(failed.stderr.strip(), "尚未保存防泄漏配置，请先填写静态 ISP 信息。")

    def test_texts_name_windows_things(self):
        vpn_port, isp_port = free_port(), free_port()
        self.daemon(microsocks(vpn_port))
        self.sandbox.write_profile(saved_profile(vpn_port, isp_port, protocol="socks5", explicit_protocol=True))
        core = os.path.join(self.sandbox.data, "bin", "mihomo.exe")
        os.rename(core, core + ".away")
        rpc = self.rpc(WINEPATH="")  # no tzutil anywhere: Wine has none of its own
        with self.assertRaises(CommandError) as failure:
            rpc.call("start_shield")
        self.assertEqual(str(failure.exception), "未检测到 mihomo 内核二进制文件。请在页面「内核文件」处点击「下载 mihomo 内核」，或将官方 mihomo.exe 放入 " +
                         LOCAL_APP_DATA + "\\quillon\\bin 后重试。")
        guard = rpc.call("apply_env_guard_now")
        self.assertIn("；时区未变更（调用 tzutil 失败: ", guard["detail"])
        self.assertEqual(guard["current_timezone"], "Unknown")
        os.rename(core + ".away", core)
        self.assertTrue(rpc.call("start_shield")["shield_active"])
        if IN_NAMESPACE:  # only loopback exists: the check-up's outside requests cannot leave
            killswitch = [p for p in rpc.call("run_health_check", seconds=120)["probes"] if p["id"] == "killswitch"]
            self.assertEqual(killswitch[0]["detail"], "Windows 系统代理已接管至 quillon (127.0.0.1:17890)，"
                             "浏览器/WebView 的 Claude 流量已锁死静态 ISP 且禁用 QUIC/IPv6")
        rpc.call("stop_shield")
        self.assertEqual(rpc.close(), 0)
        self.assert_user_proxy_back()


class open_tun:
    """A TUN device held open for the scope, so it has a carrier once it is up."""
    TUNSETIFF, IFF_TUN, IFF_NO_PI = 0x400454CA, 0x0001, 0x1000

    def __init__(self, name):
        self.name = name

    def __enter__(self):
        self.fd = os.open("/dev/net/tun", os.O_RDWR)
        fcntl.ioctl(self.fd, self.TUNSETIFF, struct.pack("16sH", self.name.encode(), self.IFF_TUN | self.IFF_NO_PI))
        return self

    def __exit__(self, *exc):
        os.close(self.fd)


def enter_network_namespace():
    """Runs this module again in a network namespace of its own, with loopback up, when it can."""
    if IN_NAMESPACE or os.environ.get("QUILLON_E2E_NO_NETNS") == "1":
        return
    if subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0:
        print("no network namespace of our own: the fixed-port cases may skip, the TUN case skips", file=sys.stderr)
        return
    script = "ip link set lo up && exec \"$@\""
    os.execvpe("unshare", ["unshare", "--net", "sh", "-c", script, "sh", sys.executable] + sys.argv,
               dict(os.environ, QUILLON_E2E_NETNS="1"))


if __name__ == "__main__":
    enter_network_namespace()
    unittest.main(verbosity=2)
