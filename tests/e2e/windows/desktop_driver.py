"""How the Windows tests drive the desktop program (quillon.exe without arguments) under Wine: a
stand-in msedge.exe in Edge's install folder records the command line quillon.exe starts it with,
the page it serves on 127.0.0.1 is asked from Linux as the browser would, or driven in Debian's
Chromium (page_in_chromium.mjs), and the shell window gets the tray's and the session's messages
(tools/shell_poke.exe).

A test case mixes DesktopDriver in and gives it `prefix`, `env` (quillon.exe's environment, with
QUILLON_BROWSER_RECORD=RECORD) and `program` (None until started).
"""
import http.client
import os
import re
import shutil
import signal
import subprocess

from wine_harness import QUILLON_EXE, wait_for

EDGE_STANDIN = os.environ["QUILLON_EDGE_STANDIN"]
SHELL_POKE = os.environ["QUILLON_SHELL_POKE"]
EDGE = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"
RECORD = "C:\\quillon-tools\\browser.txt"
# The tray menu: the state in words (disabled), the shield's switch, then "show" and "quit".
TRAY_SHOW, TRAY_QUIT = 2, 3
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
        """Starts the desktop program; answers the command line of the first browser it started."""
        self.program = self.prefix.popen(program, env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)
        self.assertTrue(wait_for(lambda: len(self.launches()) >= 1, 60), self.stderr_if_ended())
        return self.launches()[0]

    def kill_program(self):
        if self.program:
            if self.program.poll() is None:
                os.kill(self.program.pid, signal.SIGKILL)
                self.program.wait(timeout=10)
            self.program.stderr.close()

    def stderr_if_ended(self):
        if self.program.poll() is None:
            return "no browser was started"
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
