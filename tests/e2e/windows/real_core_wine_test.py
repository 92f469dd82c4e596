"""quillon.exe under Wine with the real proxy core, on the machine of the Linux real-core tests
(tests/e2e/real_core/rig.py): the same stand-ins of the AI service, overseas and domestic sites, the
same counting proxies as the local VPN (127.0.0.21) and the static ISP (203.0.113.22, with user
and password), in a network and mount namespace of the test's own.

  the tests' clients, a WinINet program ──> 127.0.0.1:17890 (mihomo.exe, started by quillon.exe)
        ├─> local VPN ──> static ISP ──> AI service
        └─> direct ──> domestic sites

The core is the proxy core's own source built with the Go toolchain that Wine 8.0 can run
(scripts/build-core.sh --only wine), with the tests' bcryptprimitives.dll in the prefix's
system32; users get the core project's release instead.

What it probes: that a takeover and a stop give the user's Internet Settings back byte for byte,
values the user never had included (they are deleted again, not left holding quillon's values);
quick setup → start → the registry points at the core → every AI name reaches its stand-in only
through the local VPN and then the static ISP, domestic names go direct, overseas names follow
the ISP scope, QUIC to an AI name is refused; a WinINet program that follows the system proxy
reaches the AI service through the chain after the takeover and not after the stop; the core
killed → AI traffic fails closed; a core that refuses its geodata fails the start with its own
last log lines and the registry untouched; quillon.exe ended by TerminateProcess leaves no core
behind, and the next quillon.exe gives the user's setting back; the core's download installs a
.zip release and its geodata from a stand-in of the core project's release (the AI stand-in, by
QUILLON_TEST_OUTSIDE_BASE, which only builds with the test hooks read), and the installed core
then routes; the desktop program, its page driven in Chromium, goes from quick setup to a running
shield, runs the check-up tab's standard check-up through the real core against the AI stand-in's
echo and trace, opens the check-up window in the stand-in browser, and gives everything back.
What Wine cannot show: Windows' own network stack (Wine hands sockets to Linux), programs that
cache the proxy setting (WinINet here reads it at each start), Windows Firewall, a TUN adapter of
the real core, and Windows' own bcryptprimitives.dll.
"""
import hashlib
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "real_core"))
sys.path.insert(0, os.path.dirname(HERE))
# The rig imports the Linux harness, which names its programs at import; quillon.exe replaces them here.
os.environ.setdefault("QUILLON_TESTHOST", "")
os.environ.setdefault("QUILLON_FAKE_CORE", "")

import core_case  # noqa: E402  (runs this program again in a namespace of its own)
from core_case import Path, clients, end_rpc, report, rig, tearDownModule  # noqa: E402,F401
import wine_harness  # noqa: E402
from wine_harness import INTERNET_SETTINGS, CommandError, Rpc, Sandbox, WinePrefix, accepts, wait_for  # noqa: E402
from shield_cases import FOLLOWING, TAKEOVER  # noqa: E402
from desktop_driver import EDGE, HAS_PLAYWRIGHT, RECORD, TRAY_QUIT, DesktopDriver, install_edge_standin  # noqa: E402

WININET_GET = os.environ["QUILLON_WININET_GET"]
BYPASS = ("localhost;127.*;10.*;" + ";".join("172.%d.*" % n for n in range(16, 32)) + ";192.168.*;<local>")
PROXY_VALUES = ("ProxyEnable", "ProxyServer", "ProxyOverride")
# Every outside service at the AI stand-in, by a name the core routes as the AI service's
# (quillon.exe's test hooks read the variable; a release has no such switch).
OUTSIDE = "http://claude.ai"
OUTSIDE_ENV = {"QUILLON_TEST_OUTSIDE_BASE": OUTSIDE}
CORE_ASSET = "mihomo-windows-amd64-v1.19.30.zip"
GEODATA = ("GeoSite.dat", "Country.mmdb")
# Users' own settings, some without one value or another. The server is a loopback address where
# nothing listens, so a program that follows it after the stop reaches nothing.
USERS = {
    "proxy without bypass list": {"ProxyEnable": ("REG_DWORD", 1), "ProxyServer": ("REG_SZ", "127.0.0.5:8080")},
    "no proxy server": {"ProxyEnable": ("REG_DWORD", 0), "ProxyOverride": ("REG_SZ", "*.corp.example;<local>")},
    "nothing set": {},
    "everything set": {"ProxyEnable": ("REG_DWORD", 0), "ProxyServer": ("REG_SZ", "127.0.0.5:3128"),
                       "ProxyOverride": ("REG_SZ", "内网.example;<local>")},
}


class WineCoreSandbox(Sandbox):
    """The Windows sandbox with the real core as the app data folder's bin\\mihomo.exe and the tests'
    geodata in its runtime folder, where a start finds them."""

    def __init__(self, prefix, core):
        super().__init__(prefix)
        shutil.copy(os.path.join(core, "mihomo-wine.exe"), os.path.join(self.data, "bin", "mihomo.exe"))
        self.env.pop("FAKE_MIHOMO_MODE")
        self.root = prefix.root
        self.runtime = os.path.join(self.data, "runtime")
        os.makedirs(self.runtime)
        cn = [arg for network in rig.CN_NETWORKS for arg in ("-cn-cidr", network)]
        subprocess.run([os.path.join(core, "geodata"), "-out", self.runtime, "-cn-domain", "domestic.test"] + cn,
                       check=True, timeout=30)

    def core_config(self):
        with open(os.path.join(self.runtime, "config.yaml")) as f:
            return f.read()

    def set_proxy_values(self, values):
        """The user's Internet Settings: exactly the values named ({name: (kind, data)}), the other
        proxy values deleted."""
        lines = ["Windows Registry Editor Version 5.00", "",
                 "[%s]" % INTERNET_SETTINGS.replace("HKCU\\", "HKEY_CURRENT_USER\\", 1)]
        for name in PROXY_VALUES:
            kind, data = values.get(name, (None, None))
            if kind is None:
                lines.append('"%s"=-' % name)
            elif kind == "REG_DWORD":
                lines.append('"%s"=dword:%08x' % (name, data))
            else:
                lines.append('"%s"="%s"' % (name, data))
        handle, path = tempfile.mkstemp(suffix=".reg", dir=self.root)
        with os.fdopen(handle, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n\r\n").encode("utf-16"))
        self.prefix.run("reg", "import", "Z:" + path.replace("/", "\\"))
        os.remove(path)


class WineRig(rig.Rig):
    """The real-core tests' machine, with quillon.exe's sandbox in a Wine prefix."""

    def __init__(self, network, prefix):
        self.prefix = prefix
        super().__init__(network)

    def core_dir(self):
        return rig.core_dir(("mihomo-wine.exe", "geodata"), "bash scripts/build-core.sh --only wine")

    def make_sandbox(self):
        return WineCoreSandbox(self.prefix, self.core)

    def learn_names(self, config):
        super().learn_names(config)
        # The core looks names up in Windows' hosts file as well. The prefix's files are hard links
        # to the template's: the file is replaced, never written in place.
        hosts = os.path.join(self.prefix.path, "drive_c", "windows", "system32", "drivers", "etc", "hosts")
        if os.path.exists(hosts):
            os.remove(hosts)
        shutil.copy(self.network.hosts_file, hosts)

    def close(self):
        super().close()
        self.prefix.close()


def shared_rig():
    return core_case.shared_rig(lambda network: WineRig(network, WinePrefix()), Rpc)


class RealCoreUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = shared_rig()
        cls.sandbox = cls.rig.sandbox
        cls.prefix = cls.rig.prefix

    def setUp(self):
        self.started = time.monotonic()
        self.rpcs = []
        self.addCleanup(self._end_rpcs)

    def tearDown(self):
        sys.stderr.write("  (%s took %.1f s)\n" % (self.id().rsplit(".", 1)[1], time.monotonic() - self.started))

    def _end_rpcs(self):
        for rpc in self.rpcs:
            if rpc.process.poll() is None:
                end_rpc(rpc)

    def rpc(self, env=None):
        rpc = Rpc(self.sandbox, env)
        self.rpcs.append(rpc)
        return rpc

    def user(self, label):
        """Gives the user the setting USERS names; answers its export (every value, exact)."""
        self.sandbox.set_proxy_values(USERS[label])
        return self.sandbox.internet_settings()

    def proxy_values(self):
        values = self.prefix.reg_values(INTERNET_SETTINGS)
        return {name: values[name] for name in PROXY_VALUES if name in values}

    def assert_taken_over(self):
        self.assertEqual(self.proxy_values(), {"ProxyEnable": ("REG_DWORD", "0x1"),
                                               "ProxyServer": ("REG_SZ", "127.0.0.1:17890"),
                                               "ProxyOverride": ("REG_SZ", BYPASS)})

    def assert_no_core(self):
        wait_for(lambda: not self.sandbox.cores() and not accepts(17890), 10)
        self.assertEqual(self.sandbox.cores(), [], "a mihomo.exe is still running")
        self.assertFalse(accepts(17890), "something still listens on the core's port")

    def start(self, rpc, scope="ai_only"):
        rpc.call("stop_shield")
        # Wine reports a core ended before Linux has closed its sockets: the next core would find
        # its UDP port still taken. (Windows closes a process's handles before it counts as ended.)
        wait_for(lambda: not self.sandbox.cores(), 10)
        self.sandbox.write_profile(rig.profile(scope=scope))
        status = rpc.call("start_shield", seconds=90)
        self.assertTrue(status["shield_active"] and status["mihomo_running"] and status["sysproxy_active"], status)
        self.wait_until_routing()
        return status

    def wait_until_routing(self):
        self.assertTrue(rig.wait_until(lambda: clients.http_connect(rig.DOMESTIC, 80).server == "domestic", 10))
        self.rig.drain_events()

    def request(self, client, name, port=80):
        reply = clients.CLIENTS[client](name, port)
        return Path(reply, self.rig.events("vpn"), self.rig.events("isp"))

    def wininet(self, name):
        """What the WinINet program got for http://NAME/who, as a Path; its own failure text in
        the reply's error."""
        done = self.prefix.run(WININET_GET, "http://%s/who" % name, check=False, timeout=60)
        reply = clients.Reply(error=done.stdout.strip() or "exit %d" % done.returncode)
        if done.returncode == 0:
            try:
                reply = clients.Reply(200, json.loads(done.stdout))
            except ValueError:
                reply = clients.Reply(error="not the stand-in's answer: %r" % done.stdout[:200])
        return Path(reply, self.rig.events("vpn"), self.rig.events("isp"))

    def assert_reached(self, path, role, label):
        self.assertEqual(path.label, label, path)
        self.assertEqual(path.reply.server, role, path)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def same_name(folder, name):
    """The files of the folder that Windows takes for NAME (whatever their case)."""
    return [os.path.join(folder, found) for found in os.listdir(folder) if found.lower() == name.lower()]


def release_files(core, geodata):
    """The core project's release as the download reads it, at the stand-in's paths: the listing
    (a compatible build and a Linux one beside the Windows .zip that must be picked), the archive
    holding the program, and the geodata files each with its SHA-256 file."""
    def zipped(name, data):
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            z.writestr(name, data)
        return archive.getvalue()

    archives = {CORE_ASSET: zipped("mihomo-windows-amd64.exe", core),
                "mihomo-windows-amd64-compatible-v1.19.30.zip": zipped("mihomo.exe", b"not the plain build"),
                "mihomo-linux-amd64-v1.19.30.gz": b"not for Windows"}
    listing = {"tag_name": "v1.19.30", "assets": [
        {"name": name, "browser_download_url": "%s/core/download/%s" % (OUTSIDE, name), "size": len(data),
         "digest": "sha256:" + sha256(data)} for name, data in archives.items()]}
    files = {"/core/releases/latest": ("application/json", json.dumps(listing).encode())}
    files.update({"/core/download/" + name: ("application/octet-stream", data) for name, data in archives.items()})
    for installed, data in geodata.items():
        published = installed.lower()
        files["/geodata/" + published] = ("application/octet-stream", data)
        files["/geodata/%s.sha256sum" % published] = ("text/plain", ("%s  %s\n" % (sha256(data), published)).encode())
    return files


class CoreDownload(RealCoreUnderWine):
    def test_a_zip_release_from_loopback_is_installed_and_runs_as_the_core(self):
        before = self.user("proxy without bypass list")
        bin_dir = os.path.join(self.sandbox.data, "bin")
        with open(os.path.join(self.rig.core, "mihomo-wine.exe"), "rb") as f:
            core = f.read()
        geodata = {}
        for name in GEODATA:
            with open(os.path.join(self.sandbox.runtime, name), "rb") as f:
                geodata[name] = f.read()
        # The user has neither the core nor geodata: the download brings both, the start copies the
        # geodata to the core's folder. Whatever happens, the other tests find them again.
        self.addCleanup(self.put_back, core, geodata)
        os.remove(os.path.join(bin_dir, "mihomo.exe"))
        for name in GEODATA:
            os.remove(os.path.join(self.sandbox.runtime, name))
        site = self.rig.sites["ai"]
        site.files.update(release_files(core, geodata))
        self.addCleanup(site.files.clear)
        site.clear()

        rpc = self.rpc(OUTSIDE_ENV)
        rpc.call("stop_shield")
        self.assertFalse(rpc.call("get_proxy_core_status")["installed"])
        status = rpc.call("install_proxy_core", seconds=240)
        self.assertTrue(status["installed"], status)
        self.assertIsNone(status["problem"], status)
        self.assertRegex(status["version"], r"^Mihomo Meta v1\.19\.30 windows amd64 ")
        self.assertEqual(status["download"]["phase"], "done", status)
        self.assertEqual(status["geodata"], [{"name": name, "present": True} for name in GEODATA])
        requests = [e["request"] for e in site.seen()]
        self.assertEqual(requests, ["/core/releases/latest", "/core/download/" + CORE_ASSET,
                                    "/geodata/geosite.dat.sha256sum", "/geodata/geosite.dat",
                                    "/geodata/country.mmdb.sha256sum", "/geodata/country.mmdb"])
        for name, data in [("mihomo.exe", core)] + list(geodata.items()):
            with open(os.path.join(bin_dir, name), "rb") as f:
                self.assertTrue(f.read() == data, "bin\\%s is not what the release holds" % name)
        self.assertEqual(sorted(os.listdir(bin_dir)), sorted(("mihomo.exe",) + GEODATA))

        # The installed core starts as the shield's core and routes: an AI name through the chain.
        self.start(rpc)
        self.assert_taken_over()
        for name, data in geodata.items():
            # Windows' file names ignore case: the start may have copied the file as geosite.dat.
            copied = same_name(self.sandbox.runtime, name)
            self.assertEqual(len(copied), 1, os.listdir(self.sandbox.runtime))
            with open(copied[0], "rb") as f:
                self.assertTrue(f.read() == data, "runtime\\%s is not the downloaded file" % name)
        path = self.request("socks5", self.rig.names["ai"][0])
        self.assert_reached(path, "ai", "vpn>isp")
        rpc.call("stop_shield")
        self.assertEqual(self.sandbox.internet_settings(), before)
        self.assert_no_core()
        self.assertEqual(rpc.close(), 0)
        report("The core's download under Wine:", [("requests", ", ".join(requests)), ("version", status["version"]),
                                                   ("ai name", path.label, path.saw())])

    def put_back(self, core, geodata):
        """The sandbox's core and geodata as the other tests expect them: the core in bin\\, the
        geodata in the runtime folder under its own names."""
        bin_dir = os.path.join(self.sandbox.data, "bin")
        for name, data in geodata.items():
            for path in same_name(self.sandbox.runtime, name) + same_name(bin_dir, name):
                os.remove(path)
            with open(os.path.join(self.sandbox.runtime, name), "wb") as f:
                f.write(data)
        with open(os.path.join(bin_dir, "mihomo.exe"), "wb") as f:
            f.write(core)


class DesktopWithTheRealCore(DesktopDriver, RealCoreUnderWine):
    """quillon.exe without arguments, its page driven in Chromium, with the real core."""

    def start_desktop(self):
        install_edge_standin(self.prefix)
        record = self.prefix.unix_path(RECORD)
        if os.path.exists(record):
            os.remove(record)
        self.env = dict(self.sandbox.env, QUILLON_BROWSER_RECORD=RECORD, **OUTSIDE_ENV)
        self.program = None
        self.addCleanup(self.kill_program)
        port, secret = self.page_of(self.start())
        if not self.serves_the_built_page(port):
            self.skipTest("quillon.exe serves the placeholder page")
        return port, secret

    def page_step(self, port, secret, shot, *step):
        return json.loads(self.in_chromium(port, secret, shot, *step).strip().splitlines()[-1])

    @unittest.skipUnless(HAS_PLAYWRIGHT, "no playwright-core in ui/node_modules")
    def test_quick_setup_check_up_and_its_window_and_back_in_the_page(self):
        before = self.user("proxy without bypass list")
        # A user who has never set quillon up: the page opens on quick setup.
        profile = os.path.join(self.sandbox.data, "profile.json")
        if os.path.exists(profile):
            os.remove(profile)
        port, secret = self.start_desktop()
        isp_line = "socks5://%s:%s@%s:%d" % (rig.ISP_USER, "pa%22ss%5Cwd", rig.ISP, rig.PORTS["socks5"])
        self.page_step(port, secret, "windows-real-core-running", "setup", str(rig.PORTS["socks5"]), isp_line, rig.VPN)
        self.assert_taken_over()
        self.assertEqual(len(self.sandbox.cores()), 1)
        saved = self.sandbox.read_profile()
        self.assertEqual((saved["local_vpn"]["host"], saved["local_vpn"]["port"]), (rig.VPN, rig.PORTS["socks5"]))
        self.assertEqual((saved["isp_landing"]["server"], saved["isp_landing"]["password"]), (rig.ISP, rig.ISP_PASSWORD))
        self.wait_until_routing()
        ai_name = self.rig.names["ai"][0]
        path = self.request("socks5", ai_name)
        self.assert_reached(path, "ai", "vpn>isp")
        rows = [("after quick setup", "ai", "socks5", path.label, path.saw())]

        # The check-up tab's standard check-up: the echo and the trace (the AI stand-in) see the ISP.
        site = self.rig.sites["ai"]
        site.clear()
        self.rig.drain_events()
        report_text = self.page_step(port, secret, "windows-real-core-checkup", "checkup")["report"]
        self.assertIn(rig.ISP, report_text)
        # The overall verdict and the four probes' each say "正常".
        self.assertEqual(report_text.split("\n").count("正常"), 5, report_text)
        self.assertNotIn("告警", report_text)
        asked = [e for e in site.seen() if e["request"].split("?")[0] in ("/ipv4", "/cdn-cgi/trace", "/ipv6")]
        self.assertEqual(sorted(e["request"].split("?")[0] for e in asked), ["/cdn-cgi/trace", "/ipv4", "/ipv6"])
        self.assertEqual({e["peer"] for e in asked}, {rig.ISP})
        vpn = [e["target"] for e in self.rig.events("vpn") if e["event"] == "open"]
        self.assertEqual(vpn, ["%s:%d" % (rig.ISP, rig.PORTS["socks5"])] * 3)
        rows.append(("check-up", "echo, trace", "-", " | ".join(report_text.split("\n")[:8]), "vpn saw: %s" % vpn))

        # The check-up window, by the call the tab's button makes: a second app window of the browser,
        # on the IP-check page, at its own size.
        launched = len(self.launches())
        headers = {"Host": "127.0.0.1:%d" % port, "Content-Type": "application/json", "X-Quillon-Secret": secret}
        call = json.dumps({"kind": "invoke", "command": "open_claude_ip_check_window", "args": {}})
        status, answer = self.ask(port, "POST", "/bridge", headers, call)
        self.assertEqual((status, json.loads(answer)), (200, {"ok": None}), answer)
        self.assertTrue(wait_for(lambda: len(self.launches()) == launched + 1, 30), self.launches())
        window = self.launches()[-1]
        self.assertIn("--app=%s/ip-check/" % OUTSIDE, window)
        self.assertIn("--window-size=1100,780", window)
        self.assertTrue(window.startswith('"%s"' % EDGE), window)
        rows.append(("check-up window", window))

        self.page_step(port, secret, "windows-real-core-restored", "stop")
        self.assertEqual(self.sandbox.internet_settings(), before)
        self.assert_no_core()
        self.assertEqual(self.poke("menu", str(TRAY_QUIT)), 0)
        self.assertEqual(self.program.wait(timeout=60), 0)
        report("The desktop program under Wine with the real core:", rows)


class UsersSettings(RealCoreUnderWine):
    def test_each_users_values_come_back_exactly_absent_ones_absent(self):
        rpc = self.rpc()
        rows = []
        for label, values in USERS.items():
            with self.subTest(user=label):
                before = self.user(label)
                self.start(rpc)
                self.assert_taken_over()
                with open(self.sandbox.runtime_file("prev_sysproxy.json"), encoding="utf-8") as f:
                    backup = json.load(f)
                self.assertEqual(backup["absent"], [name for name in PROXY_VALUES if name not in values])
                rpc.call("stop_shield")
                self.assertEqual(self.sandbox.internet_settings(), before)
                self.assertEqual(set(self.proxy_values()), set(values))
                self.assertFalse(os.path.exists(self.sandbox.runtime_file("prev_sysproxy.json")))
                rows.append((label, "absent: %s" % (", ".join(backup["absent"]) or "-")))
        self.assertEqual(rpc.close(), 0)
        self.assert_no_core()
        report("The users' settings after a takeover and a stop (each byte for byte as before):", rows)


class QuickSetupToProtected(RealCoreUnderWine):
    def test_quick_setup_routes_fail_closed_and_stop(self):
        before = self.user("proxy without bypass list")
        rpc = self.rpc()
        shield = rig.profile()
        local_vpn = dict(shield["local_vpn"], process_name=None, label="本机 VPN (%s:1080)" % rig.VPN)
        profile = rpc.call("setup_local_vpn_isp", {"input": {"isp_landing": shield["isp_landing"],
                                                            "local_vpn": local_vpn, "routing_mode": "rule"}})
        self.assertEqual(profile["local_vpn"], local_vpn)
        self.assertEqual(profile["isp_landing"]["server"], rig.ISP)
        status = rpc.call("start_shield", seconds=90)
        self.assertTrue(status["shield_active"] and status["mihomo_running"] and status["sysproxy_active"], status)
        self.assertTrue(status["last_message"].endswith(TAKEOVER + FOLLOWING), status["last_message"])
        self.assertEqual(len(self.sandbox.cores()), 1)
        self.assert_taken_over()
        self.wait_until_routing()
        self.assertIn("mode: rule\n", self.sandbox.core_config())

        rows = []
        names = [(role, name) for role in ("ai", "domestic", "overseas") for name in self.rig.names[role]]
        for i, (role, name) in enumerate(names):
            client = ("http-absolute", "http-connect", "socks5")[i % 3]
            path = self.request(client, name)
            with self.subTest(name=name, client=client):
                self.assert_reached(path, role, {"ai": "vpn>isp", "domestic": "direct", "overseas": "vpn"}[role])
            if name == self.rig.names[role][0]:
                rows.append(("rule/ai_only", role, client, path.label, path.saw()))

        ai_name = self.rig.names["ai"][0]
        path = self.wininet(ai_name)
        self.assert_reached(path, "ai", "vpn>isp")
        rows.append(("rule/ai_only", "ai", "WinINet", path.label, path.saw()))

        # QUIC to an AI name is refused; the same datagram to a domestic name arrives.
        self.rig.udp["ai"].clear()
        self.assertEqual(clients.udp_via_socks5("www.baidu.com", 443, wait=3), b"domestic")
        for suffix in self.rig.quic_suffixes:
            with self.subTest(quic=suffix):
                self.assertIsNone(clients.udp_via_socks5(suffix, 443, wait=1))
        self.assertEqual(self.rig.udp["ai"].seen(), [])
        self.assertEqual(self.rig.traffic("vpn") + self.rig.traffic("isp"), [])

        # Overseas names follow the scope: with every overseas name through the ISP, the chain.
        self.start(rpc, scope="all_overseas")
        for name in self.rig.names["overseas"][:3]:
            path = self.request("http-connect", name)
            with self.subTest(name=name, scope="all_overseas"):
                self.assert_reached(path, "overseas", "vpn>isp")
        rows.append(("rule/all_overseas", "overseas", "http-connect", path.label, path.saw()))

        # The core killed: programs keep asking the dead port, and nothing reaches the AI service.
        for pid in self.sandbox.cores():
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(rig.wait_until(lambda: not rpc.call("get_shield_status")["mihomo_running"], 10))
        self.assertTrue(rpc.call("get_shield_status")["sysproxy_active"])
        self.rig.sites["ai"].clear()
        self.assertEqual(self.request("socks5", ai_name).label, "failed")
        path = self.wininet(ai_name)
        self.assertEqual(path.label, "failed", path)
        rows.append(("core killed", "ai", "WinINet", path.label, path.reply.error))
        self.assertEqual(self.rig.sites["ai"].seen(), [])

        rpc.call("stop_shield")
        self.assertEqual(self.sandbox.internet_settings(), before)
        self.assertNotIn("ProxyOverride", self.proxy_values())
        self.assert_no_core()
        # After the stop WinINet follows the user's own proxy again, where nothing listens.
        path = self.wininet(ai_name)
        self.assertEqual(path.label, "failed", path)
        rows.append(("after the stop", "ai", "WinINet", path.label, path.reply.error))
        self.assertEqual(self.rig.sites["ai"].seen(), [])
        self.assertEqual(rpc.close(), 0)
        report("What the counting proxies saw under Wine (first name of each kind):", rows)


class CoreRefusals(RealCoreUnderWine):
    def test_broken_geodata_fails_the_start_with_the_cores_log_and_leaves_the_registry(self):
        before = self.user("proxy without bypass list")
        rpc = self.rpc()
        rpc.call("stop_shield")
        self.sandbox.write_profile(rig.profile())
        saved = {}
        for name in ("GeoSite.dat",):
            path = os.path.join(self.sandbox.runtime, name)
            with open(path, "rb") as f:
                saved[path] = f.read()
            with open(path, "wb") as f:
                f.write(b"not geodata\n")
        try:
            with self.assertRaises(CommandError) as failure:
                rpc.call("start_shield", seconds=90)
        finally:
            for path, data in saved.items():
                with open(path, "wb") as f:
                    f.write(data)
        # The core either exits or, under Wine, keeps trying to download new geodata past the
        # readiness wait: both refusals carry its last log lines, the last one its complaint.
        text = str(failure.exception)
        self.assertTrue(text.startswith(("mihomo 内核启动后意外退出 (exit code: ",
                                         "mihomo 内核在 3.5 秒内未能监听 127.0.0.1:17890。日志：")), text)
        tail = re.split("）：|。日志：", text, maxsplit=1)[1].split(" | ")
        self.assertLessEqual(len(tail), 6, text)
        self.assertIn("GeoSite.dat invalid", tail[-1])
        self.assertEqual(self.sandbox.internet_settings(), before)
        self.assertFalse(os.path.exists(self.sandbox.runtime_file("prev_sysproxy.json")))
        self.assert_no_core()
        self.assertEqual(rpc.close(), 0)
        report("A start with broken geodata under Wine:", [("error", text)])

    def test_quillon_ended_by_terminate_process_leaves_no_core(self):
        before = self.user("no proxy server")
        rpc = self.rpc()
        self.start(rpc)
        self.assertEqual(len(self.sandbox.cores()), 1)
        # taskkill /F ends a program with TerminateProcess, as Task Manager does.
        self.prefix.run("taskkill", "/F", "/IM", "quillon.exe", timeout=30)
        rpc.process.wait(timeout=30)
        rpc.reader.join(timeout=5)
        rpc.process.stdout.close()
        try:
            rpc.process.stdin.close()
        except BrokenPipeError:
            pass
        self.assert_no_core()
        self.assert_taken_over()  # nothing could run on the way out
        # The next quillon.exe gives the user's setting back from the backup.
        rescue = self.rpc()
        rescue.call("stop_shield")
        self.assertEqual(self.sandbox.internet_settings(), before)
        self.assertEqual(rescue.close(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
