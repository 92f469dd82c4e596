"""How the Windows tests drive the desktop program (quillon.exe without arguments) under Wine: a
stand-in msedge.exe in Edge's install folder records the command line quillon.exe starts it with,
the page it serves on 127.0.0.1 is asked from Linux as the browser would, or driven in Debian's
Chromium (page_in_chromium.mjs), and the shell window gets the tray's and the session's messages
(tools/shell_poke.exe).

A test case mixes DesktopDriver in and gives it `prefix`, `env` (quillon.exe's environment, with
QUILLON_BROWSER_RECORD=RECORD) and `program` (None until started).
"""
import http.client
import json
import os
import re
import shutil
import signal
import subprocess

from wine_harness import QUILLON_EXE, wait_for

EDGE_STANDIN = os.environ.get("QUILLON_EDGE_STANDIN")
SHELL_POKE = os.environ.get("QUILLON_SHELL_POKE")
TRAY_HOST = os.environ.get("QUILLON_TRAY_HOST")
TRAY_MENU_READER = os.environ.get("QUILLON_TRAY_MENU_READER")
EDGE = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"
RECORD = "C:\\quillon-tools\\browser.txt"
# The tray menu: the state in words (disabled), the shield's switch, then "show" and "quit"; while
# something is left behind the emergency restore comes after the switch.
TRAY_SWITCH, TRAY_SHOW, TRAY_QUIT = 1, 2, 3
TRAY_RESTORE = 2
TOOLTIP = "quillon · 静态 ISP 防泄漏护盾（后台运行中）"
STATE_OFF, STATE_ON = "护盾未开启", "护盾已开启 · 127.0.0.1:17890"
STATE_LEFT_BEHIND = "护盾未正常结束 · 系统代理仍指向 127.0.0.1:17890"
START, STOP, RESTORE = "开启防泄漏护盾", "关闭防泄漏护盾", "恢复原有网络"
SHOW, QUIT = "打开 quillon", "退出 quillon（自动还原网络）"
TRAY_RECORD = "C:\\quillon-tools\\tray.jsonl"
READER = "C:\\quillon-tools\\tray_menu_reader.dll"
UI_ROOT = os.environ.get("QUILLON_UI_ROOT")
HAS_PLAYWRIGHT = bool(UI_ROOT) and os.path.isdir(os.path.join(UI_ROOT, "node_modules", "playwright-core"))
SCREENSHOT_DIR = os.environ.get("QUILLON_SCREENSHOT_DIR")


def install_edge_standin(prefix):
    """The stand-in browser as the prefix's Edge; answers the Linux path of its record."""
    edge = prefix.unix_path(EDGE)
    os.makedirs(os.path.dirname(edge), exist_ok=True)
    shutil.copy(EDGE_STANDIN, edge)
    return prefix.unix_path(RECORD)


class DesktopDriver:
    def start(self, program=QUILLON_EXE):
        """Starts the desktop program; answers the command line of the browser it opens."""
        before = len(self.launches())
        self.program = self.prefix.popen(program, env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)
        self.assertTrue(wait_for(lambda: len(self.launches()) > before, 60), self.stderr_if_ended())
        return self.launches()[before]

    def kill_program(self):
        if self.program:
            if self.program.poll() is None:
                os.kill(self.program.pid, signal.SIGKILL)
                self.program.wait(timeout=10)
            self.program.stderr.close()

    def stderr_if_ended(self):
        if self.program.poll() is None:
            # Whether the program got as far as its tray tells where its start stopped.
            handed = self.tray_calls() if getattr(self, "tray_record", None) else "no tray host"
            return "no browser was started; the tray host was handed: %s" % handed
        return "quillon.exe ended: %s" % self.program.stderr.read().decode("utf-8", "replace")

    def launches(self):
        """The command lines the stand-in browser was started with, in order."""
        record = self.prefix.unix_path(RECORD)
        if not os.path.exists(record):
            return []
        with open(record, encoding="utf-8") as f:
            return [line for line in f.read().splitlines() if line]

    def poke(self, *argv):
        return self.prefix.run(SHELL_POKE, *argv, env=self.env, timeout=90, check=False).returncode

    def close_browsers(self):
        for pid in self.prefix.processes("msedge.exe"):
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(wait_for(lambda: not self.prefix.processes("msedge.exe"), 10))

    # The tray as the notification area and the user see it.
    def start_tray_host(self):
        shutil.copy(TRAY_MENU_READER, self.prefix.unix_path(READER))
        self.tray_record = self.prefix.unix_path(TRAY_RECORD)
        host = self.prefix.popen(TRAY_HOST, TRAY_RECORD, env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (host.kill(), host.wait(timeout=10)))
        self.assertTrue(wait_for(lambda: self.tray_calls()[:1] == [{"call": "ready"}], 60))

    def tray_calls(self):
        if not os.path.exists(self.tray_record):
            return []
        with open(self.tray_record, encoding="utf-8") as f:
            return [json.loads(line) for line in f.read().splitlines() if line]

    @staticmethod
    def icon_kind(icon):
        """Which of the tray's pictures an icon is, by its mean colour: blue, grey or orange."""
        if not icon or not icon.get("colour"):
            return None
        red, green, blue = icon["colour"]
        if blue - red > 60:
            return "on"
        if red - blue > 60:
            return "left behind"
        return "off" if max(red, green, blue) - min(red, green, blue) < 30 else "colour %s" % icon["colour"]

    def tray_now(self):
        """(picture, tooltip) the notification area holds now."""
        icon, tip = None, None
        for call in self.tray_calls():
            if call["call"] == "delete":
                icon, tip = None, None
            elif call["call"] in ("add", "modify"):
                icon = self.icon_kind(call["icon"]) if call.get("icon") is not None else icon
                tip = call.get("tip", tip)
        return icon, tip

    def tray_menu(self):
        done = self.prefix.run(SHELL_POKE, "read-menu", READER, env=self.env, timeout=90, check=False)
        self.assertEqual(done.returncode, 0, "the tray menu could not be read: %d" % done.returncode)
        return [tuple(line.split("\t", 1)) for line in done.stdout.splitlines() if line]

    def expect_tray(self, picture, state, entries):
        """The icon, the tooltip and the menu: the state in words, then the entries, then show and quit."""
        shown = (picture, "%s · %s" % (TOOLTIP, state))
        self.assertTrue(wait_for(lambda: self.tray_now() == shown, 30),
                        "the tray shows %s, not %s" % (self.tray_now(), shown))
        menu = [("disabled", state)] + [("enabled", text) for text in entries + [SHOW, QUIT]]
        self.assertEqual(self.tray_menu(), menu)

    def bridge(self, port, secret, command, args=None):
        headers = {"Host": "127.0.0.1:%d" % port, "Content-Type": "application/json", "X-Quillon-Secret": secret}
        call = json.dumps({"kind": "invoke", "command": command, "args": args or {}})
        status, answer = self.ask(port, "POST", "/bridge", headers, call)
        self.assertEqual(status, 200, answer)
        return json.loads(answer)

    @staticmethod
    def page_of(command_line):
        match = re.search(r"--app=http://127\.0\.0\.1:(\d+)/#k=([0-9a-f]+)", command_line)
        assert match, command_line
        return int(match.group(1)), match.group(2)

    @staticmethod
    def ask(port, method, path, headers, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for name, value in headers.items():
                connection.putheader(name, value)
            data = body.encode() if body is not None else None
            if data is not None:
                connection.putheader("Content-Length", str(len(data)))
            connection.endheaders(data)
            response = connection.getresponse()
            return response.status, response.read().decode("utf-8", "replace")
        finally:
            connection.close()

    def serves_the_built_page(self, port):
        return bool(SCREENSHOT_DIR) and "assets/index.js" in self.ask(port, "GET", "/", {"Host": "127.0.0.1:%d" % port})[1]

    def in_chromium(self, port, secret, shot_name, *step):
        """One step of the user's on the served page in Chromium (page_in_chromium.mjs), with a
        screenshot; answers what the step printed."""
        os.makedirs(SCREENSHOT_DIR, exist_ok=True)
        shot = os.path.join(SCREENSHOT_DIR, shot_name + ".png")
        done = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_in_chromium.mjs"),
                               "http://127.0.0.1:%d/#k=%s" % (port, secret), shot, *step], capture_output=True,
                              text=True, timeout=240, env=dict(os.environ, QUILLON_UI_ROOT=UI_ROOT))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.getsize(shot) > 0)
        return done.stdout
