"""Programs that ignore the system proxy, with the real proxy core: a process started after the
shield's takeover with the environment the session now hands out (quillon's file in
environment.d, read at the next log-in), or with Claude Code's settings `env` applied to it, as
Claude Code applies it.

What it probes: that such a process (Python's urllib, which reads HTTP_PROXY, HTTPS_PROXY and
NO_PROXY as curl, git and Node's proxy agents do) reaches the AI stand-in by name only through
local VPN → static ISP, by plain HTTP and through a CONNECT tunnel for HTTPS; that loopback stays
out of the proxy; and that a stop takes the file and the settings away again.
What it cannot see: Claude Code itself (a Node program), and a real systemd user manager (the
platform layer's test covers the session bus).
"""
import json
import os
import subprocess
import sys

import core_case
from core_case import CoreTestCase, Path, clients, report, rig, tearDownModule  # noqa: F401

# A program that knows nothing of quillon: it fetches a URL the way its environment says.
FETCH = r"""
import json, ssl, sys, urllib.request
opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=ssl._create_unverified_context()))
try:
    with opener.open(sys.argv[1], timeout=5) as answer:
        print(answer.read().decode())
except Exception as error:
    print(json.dumps({"error": str(error)}))
"""


def login_environment(path):
    values = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#") and "=" in line:
                name, value = line.split("=", 1)
                values[name] = value
    return values


def settings_environment(path):
    with open(path) as f:
        return json.load(f)["env"]


class ProgramsThatIgnoreTheSystemProxy(CoreTestCase):
    def fetch(self, environment, url):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        env.update(environment)
        done = subprocess.run([sys.executable, "-c", FETCH, url], env=env, capture_output=True, text=True,
                              timeout=20)
        body = json.loads(done.stdout or "{}")
        reply = clients.Reply(None if "error" in body else 200, body, body.get("error"))
        return Path(reply, self.rig.events("vpn"), self.rig.events("isp"))

    def test_a_process_started_after_the_takeover_reaches_the_ai_service_only_through_the_isp(self):
        self.rig.ai_tls_site()
        sandbox = self.rig.sandbox
        status = self.start("rule", "ai_only")
        self.assertEqual(status["terminal_proxy"], "on", status)
        sources = {"session (environment.d)": login_environment(sandbox.login_environment_path()),
                   "Claude Code settings env": settings_environment(sandbox.claude_settings_path())}
        urls = ("http://www.claude.ai/who", "https://www.anthropic.com:%d/who" % rig.AI_TLS_PORT)
        rows = []
        for source, environment in sources.items():
            self.assertEqual(environment["HTTPS_PROXY"], "http://127.0.0.1:17890")
            self.assertEqual(environment["HTTP_PROXY"], "http://127.0.0.1:17890")
            self.assertEqual(environment["NO_PROXY"].split(","), ["localhost", "127.0.0.1", "::1"])
            for url in urls:
                with self.subTest(source=source, url=url):
                    path = self.fetch(environment, url)
                    rows.append((source, url, path.label, path.saw()))
                    self.assert_reached(path, "ai", "vpn>isp")
        # Control: without the variables the same program goes straight to the stand-in.
        path = self.fetch({}, urls[0])
        rows.append(("no variables", urls[0], path.label, path.saw()))
        self.assertEqual(path.label, "direct", path)
        report("Programs that ignore the system proxy (rule mode, scope ai_only):", rows)

        stopped = self.rpc.call("stop_shield")
        self.assertIn("已还原终端与 Claude Code 的代理设置", stopped["last_message"])
        self.assertFalse(os.path.exists(sandbox.login_environment_path()))
        self.assertFalse(os.path.exists(sandbox.claude_settings_path()))


if __name__ == "__main__":
    core_case.main()
