"""The desktop program (quillon.exe without arguments) under Wine, with the tests' fake core.

A stand-in msedge.exe in Edge's install folder records the command line quillon.exe starts it
with; the page quillon.exe serves on 127.0.0.1 is then asked from Linux, as the browser would and as
other programs might; the shell window gets the messages the tray and the session's end send
(tools/shell_poke.exe); desktop_driver.py does each. The user's own proxy settings must come back
byte for byte. real_core_wine_test.py runs the page with the real core.
"""
import json
import os
import shutil
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_harness import QUILLON_EXE, LOCAL_APP_DATA, Sandbox, WinePrefix, free_port, microsocks, wait_for  # noqa: E402
from shield_cases import saved_profile  # noqa: E402
from desktop_driver import (EDGE, HAS_PLAYWRIGHT, RECORD, RESTORE, START, STATE_LEFT_BEHIND, STATE_OFF, STATE_ON,  # noqa: E402
                            STOP, TRAY_QUIT, TRAY_RESTORE, TRAY_SHOW, TRAY_SWITCH, DesktopDriver, install_edge_standin)
USER_PROXY = (1, "127.0.0.5:8080", "localhost;内网.example;<local>")
SETUP_EXE = os.environ.get("QUILLON_SETUP_EXE")
PROGRAMS = LOCAL_APP_DATA + "\\Programs\\quillon"
WINDOW_PROGRAM, CONSOLE_PROGRAM = 2, 3
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\quillon"


def pe_subsystem(path):
    """The subsystem a Windows program declares: 2 for a window program, 3 for a console one."""
    with open(path, "rb") as f:
        header = f.read(4096)
    pe = int.from_bytes(header[0x3C:0x40], "little")
    assert header[pe:pe + 4] == b"PE\0\0", path
    optional_header = pe + 4 + 20
    return int.from_bytes(header[optional_header + 68:optional_header + 70], "little")


class DesktopTest(DesktopDriver, unittest.TestCase):
    def setUp(self):
        self.prefix = WinePrefix()
        self.addCleanup(self.prefix.close)
        self.sandbox = Sandbox(self.prefix, USER_PROXY)
        self.addCleanup(self.sandbox.close)
        install_edge_standin(self.prefix)
        self.env = dict(self.sandbox.env, QUILLON_BROWSER_RECORD=RECORD)
        self.before = self.sandbox.internet_settings()
        self.program = None

    def tearDown(self):
        self.kill_program()

    def start_shield_through_the_page(self, port, secret):
        """The shield on a microsocks "VPN", started by a bridge call: the user's proxy is taken over."""
        vpn_port = free_port()
        self.sandbox.daemons.append(microsocks(vpn_port))
        self.sandbox.write_profile(saved_profile(vpn_port, free_port(), protocol="socks5", explicit_protocol=True))
        headers = {"Host": "127.0.0.1:%d" % port, "Content-Type": "application/json", "X-Quillon-Secret": secret}
        call = json.dumps({"kind": "invoke", "command": "start_shield", "args": {}})
        status, answer = self.ask(port, "POST", "/bridge", headers, call)
        self.assertEqual(status, 200)
        self.assertIn("ok", json.loads(answer), answer)
        self.assertNotEqual(self.sandbox.internet_settings(), self.before)
        self.assertTrue(self.sandbox.cores())

    def test_page_window_tray_and_quit(self):
        command_line = self.start()
        port, secret = self.page_of(command_line)
        self.assertGreaterEqual(len(secret), 32)
        for argument in ('--user-data-dir=%s\\quillon\\browser-profile' % LOCAL_APP_DATA, "--window-size=1060,740",
                         "--no-first-run", "--no-default-browser-check"):
            self.assertIn(argument, command_line)
        self.assertTrue(command_line.startswith('"%s"' % EDGE), command_line)

        host = {"Host": "127.0.0.1:%d" % port}
        bridge = dict(host, **{"Content-Type": "application/json", "X-Quillon-Secret": secret})
        call = json.dumps({"kind": "invoke", "command": "get_shield_status", "args": {}})
        cases = [
            ("the page", "GET", "/", host, None, 200),
            ("the page asked by itself", "GET", "/index.html", dict(host, Origin="http://127.0.0.1:%d" % port), None,
             200),
            ("outside the page", "GET", "/../profile.json", host, None, 404),
            ("unknown file", "GET", "/profile.json", host, None, 404),
            ("foreign Host", "GET", "/", {"Host": "evil.example:%d" % port}, None, 403),
            ("foreign Origin", "POST", "/bridge", dict(bridge, Origin="http://evil.example"), call, 403),
            ("no secret", "POST", "/bridge", {k: v for k, v in bridge.items() if k != "X-Quillon-Secret"}, call, 403),
            ("wrong secret", "POST", "/bridge", dict(bridge, **{"X-Quillon-Secret": "0" * len(secret)}), call, 403),
        ]
        for name, method, path, headers, body, status in cases:
            with self.subTest(name):
                self.assertEqual(self.ask(port, method, path, headers, body)[0], status)

        status, answer = self.ask(port, "POST", "/bridge", bridge, call)
        self.assertEqual(status, 200)
        self.assertIn("ok", json.loads(answer), answer)

        # Chromium on the served page: the page talks to the back end through its HTTP bridge.
        if not HAS_PLAYWRIGHT:
            print("note: no playwright-core in ui/node_modules: the page is not opened in Chromium", file=sys.stderr)
        elif self.serves_the_built_page(port):
            self.in_chromium(port, secret, "windows-served-page")

        # A second start hands over to the running program (its window is still open: no new one).
        second = self.prefix.run(QUILLON_EXE, env=self.env, timeout=60, check=False)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(len(self.launches()), 1)

        # The window closed: a left click on the tray icon opens a new one, and the menu's first entry too.
        self.close_browsers()
        self.assertEqual(self.poke("click"), 0)
        self.assertTrue(wait_for(lambda: len(self.launches()) == 2, 30))
        self.close_browsers()
        self.assertEqual(self.poke("menu", str(TRAY_SHOW)), 0)
        self.assertTrue(wait_for(lambda: len(self.launches()) == 3, 30))

        # The tray's quit ends the program and leaves the user's proxy as it was.
        self.start_shield_through_the_page(port, secret)
        # `quillon.exe invoke` runs its command inside the running program, which alone knows the shield is up.
        forwarded = self.sandbox.invoke("get_shield_status", env={"QUILLON_BROWSER_RECORD": RECORD})
        self.assertEqual(forwarded.returncode, 0, forwarded.stderr)
        self.assertTrue(json.loads(forwarded.stdout)["shield_active"], forwarded.stdout)
        self.poke("menu", str(TRAY_QUIT))
        self.assertEqual(self.program.wait(timeout=60), 0)
        self.assertEqual(self.sandbox.internet_settings(), self.before)
        self.assertTrue(wait_for(lambda: not self.sandbox.cores(), 10))
        # With no program running, invoke runs the command itself.
        alone = self.sandbox.invoke("get_shield_status")
        self.assertEqual(alone.returncode, 0, alone.stderr)
        self.assertFalse(json.loads(alone.stdout)["shield_active"], alone.stdout)

    @unittest.skipUnless(HAS_PLAYWRIGHT, "no playwright-core in ui/node_modules")
    def test_quick_setup_to_a_running_shield_and_back_in_chromium(self):
        port, secret = self.page_of(self.start())
        if not self.serves_the_built_page(port):
            self.skipTest("quillon.exe serves the placeholder page")
        vpn_port, isp_port = free_port(), free_port()
        self.sandbox.daemons += [microsocks(vpn_port), microsocks(isp_port)]
        self.in_chromium(port, secret, "windows-shield-running", "setup", str(vpn_port), "127.0.0.1:%d" % isp_port)
        self.assertNotEqual(self.sandbox.internet_settings(), self.before)
        self.assertTrue(self.sandbox.cores())
        self.assertEqual(self.sandbox.read_profile()["isp_landing"]["port"], isp_port)
        self.in_chromium(port, secret, "windows-shield-restored", "stop")
        self.assertEqual(self.sandbox.internet_settings(), self.before)
        self.assertTrue(wait_for(lambda: not self.sandbox.cores(), 10))

    @unittest.skipUnless(HAS_PLAYWRIGHT, "no playwright-core in ui/node_modules")
    def test_a_page_whose_program_ended_says_the_back_end_did_not_answer(self):
        port, secret = self.page_of(self.start())
        if not self.serves_the_built_page(port):
            self.skipTest("quillon.exe serves the placeholder page")
        vpn_port = free_port()
        self.sandbox.daemons.append(microsocks(vpn_port))
        self.in_chromium(port, secret, "windows-program-gone", "gone", str(self.program.pid), str(vpn_port),
                         "127.0.0.1:%d" % free_port())
        self.assertIsNotNone(self.program.poll())
        self.assertEqual(self.sandbox.internet_settings(), self.before)

    def test_tray_shows_and_switches_the_shield_and_what_a_kill_left_behind(self):
        self.start_tray_host()
        port, secret = self.page_of(self.start())
        self.expect_tray("off", STATE_OFF, [START])

        # Nothing saved yet: the switch's start is refused, the window opens on the reason, the tray stays off.
        self.close_browsers()
        launched = len(self.launches())
        self.assertEqual(self.poke("menu", str(TRAY_SWITCH)), 0)
        self.assertTrue(wait_for(lambda: len(self.launches()) > launched, 30), "the refused start opened no window")
        reason = self.bridge(port, secret, "take_tray_failure")
        self.assertIsInstance(reason.get("ok"), str, reason)
        self.assertTrue(reason["ok"])
        self.assertEqual(self.bridge(port, secret, "take_tray_failure"), {"ok": None})
        self.expect_tray("off", STATE_OFF, [START])
        self.assertEqual(self.sandbox.internet_settings(), self.before)
        self.assertFalse(self.sandbox.cores())

        # Saved: the switch starts the shield and stops it; the user's setting comes back exactly.
        vpn_port = free_port()
        self.sandbox.daemons.append(microsocks(vpn_port))
        self.sandbox.write_profile(saved_profile(vpn_port, free_port(), protocol="socks5", explicit_protocol=True))
        self.assertEqual(self.poke("menu", str(TRAY_SWITCH)), 0)
        self.expect_tray("on", STATE_ON, [STOP])
        self.assertNotEqual(self.sandbox.internet_settings(), self.before)
        self.assertTrue(self.sandbox.cores())
        self.assertEqual(self.poke("menu", str(TRAY_SWITCH)), 0)
        self.expect_tray("off", STATE_OFF, [START])
        self.assertEqual(self.sandbox.internet_settings(), self.before)
        self.assertTrue(wait_for(lambda: not self.sandbox.cores(), 10))

        # quillon.exe killed with the shield on: the next one says so before any window is looked at,
        # and its tray's restore gives the user's setting back.
        self.assertEqual(self.poke("menu", str(TRAY_SWITCH)), 0)
        self.expect_tray("on", STATE_ON, [STOP])
        os.kill(self.program.pid, signal.SIGKILL)
        self.program.wait(timeout=30)
        self.program.stderr.close()
        self.assertTrue(wait_for(lambda: not self.sandbox.cores(), 10), "the core outlived quillon.exe")
        self.close_browsers()
        port, secret = self.page_of(self.start())
        self.expect_tray("left behind", STATE_LEFT_BEHIND, [START, RESTORE])
        self.assertEqual(self.bridge(port, secret, "get_left_behind"),
                         {"ok": {"system_proxy": True, "proxy_backup": True}})
        self.assertEqual(self.poke("menu", str(TRAY_RESTORE)), 0)
        self.expect_tray("off", STATE_OFF, [START])
        self.assertEqual(self.sandbox.internet_settings(), self.before)
        self.assertEqual(self.bridge(port, secret, "get_left_behind"), {"ok": None})

    def test_session_end_puts_the_network_back(self):
        self.start_shield_through_the_page(*self.page_of(self.start()))
        self.assertEqual(self.poke("endsession"), 0)
        self.assertEqual(self.sandbox.internet_settings(), self.before)
        self.assertTrue(wait_for(lambda: not self.sandbox.cores(), 10))

    @unittest.skipUnless(SETUP_EXE, "no makensis: the installer was not built")
    def test_installer_installs_and_its_uninstaller_quits_quillon_first(self):
        setup = self.prefix.unix_path("C:\\quillon-tools\\quillon-setup.exe")
        shutil.copy(SETUP_EXE, setup)
        done = self.prefix.run("C:\\quillon-tools\\quillon-setup.exe", "/S", env=self.env, timeout=120, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        installed = self.prefix.unix_path(PROGRAMS)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(installed, "uninstall.exe")), 30))
        # The Start menu's program opens no console window; its console twin serves the prompt.
        self.assertEqual(pe_subsystem(os.path.join(installed, "quillon.exe")), WINDOW_PROGRAM)
        self.assertEqual(pe_subsystem(os.path.join(installed, "quillon.com")), CONSOLE_PROGRAM)
        helped = self.prefix.run(PROGRAMS + "\\quillon.com", "--help", env=self.env, timeout=60, check=False)
        self.assertEqual(helped.returncode, 0, helped.stderr)
        self.assertIn("quillon invoke COMMAND", helped.stdout)
        start_menu = [os.path.join(folder, name) for folder, _, names in os.walk(self.prefix.path) for name in names
                      if name == "quillon.lnk"]
        self.assertTrue(start_menu, "no Start menu entry")
        self.assertEqual(self.prefix.reg_values(UNINSTALL_KEY)["DisplayName"], ("REG_SZ", "quillon"))

        # The installed program runs with the shield up; the uninstaller asks it to quit first.
        self.start_shield_through_the_page(*self.page_of(self.start(PROGRAMS + "\\quillon.exe")))
        done = self.prefix.run(PROGRAMS + "\\uninstall.exe", "/S", "_?=" + PROGRAMS, env=self.env, timeout=180,
                               check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.program.wait(timeout=60), 0)
        self.assertEqual(self.sandbox.internet_settings(), self.before)
        self.assertTrue(wait_for(lambda: not self.sandbox.cores(), 10))
        self.assertFalse(os.path.exists(os.path.join(installed, "quillon.exe")))
        self.assertFalse(os.path.exists(os.path.join(installed, "quillon.com")))
        self.assertFalse(any(os.path.exists(path) for path in start_menu))
        # A silent uninstall keeps the user's profile.
        self.assertTrue(os.path.isfile(os.path.join(self.sandbox.data, "profile.json")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
