"""The Linux launcher of tests/e2e/quillon_client.py: `quillon_testhost` in a sandbox of its own.

Each test gets its own data folder (XDG_DATA_HOME), GSettings keyfile (XDG_CONFIG_HOME), browser
policy root and private system bus with a mocked time zone service, so nothing of this machine's
own settings is read or changed. Proxies are Debian's microsocks and tinyproxy on 127.0.0.1.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from quillon_client import (CommandError, Daemon, Rpc, accepts, dante, free_port, microsocks,  # noqa: F401
                            port_is_free, process_alive, tinyproxy, wait_for, wait_for_port)

TESTHOST = os.environ["QUILLON_TESTHOST"]
FAKE_CORE = os.environ["QUILLON_FAKE_CORE"]
DEBIAN_PYTHON = "/usr/bin/python3"


class Sandbox:
    """The folders and services one quillon instance sees."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillon-e2e-")
        self.data = os.path.join(self.root, "data")
        self.config = os.path.join(self.root, "config")
        self.policies = os.path.join(self.root, "policies")
        # The user's home for Claude Code's settings file (the test host changes no other home).
        self.home = os.path.join(self.root, "home")
        for folder in (self.data, self.config, self.policies, self.home):
            os.makedirs(folder)
        self.bin = os.path.join(self.data, "quillon", "bin")
        os.makedirs(self.bin)
        shutil.copy(FAKE_CORE, os.path.join(self.bin, "mihomo"))
        self.core_pid_file = os.path.join(self.root, "core.pid")
        self.env = dict(os.environ)
        for name in ("QUILLON_SAFE_MODE", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy",
                     "https_proxy", "all_proxy", "NO_PROXY", "no_proxy", "DBUS_SYSTEM_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env.update({
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            "QUILLON_TEST_USER_HOME": self.home,
            # No session bus: the session's environment is quillon's file in environment.d alone,
            # never the environment of the session that runs the tests.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.root, "no-session-bus"),
            "GSETTINGS_BACKEND": "keyfile",
            "QUILLON_TEST_POLICY_ROOT": self.policies,
            "FAKE_MIHOMO_MODE": "listen",
            "FAKE_MIHOMO_PID_FILE": self.core_pid_file,
        })
        self.bus = None
        self.daemons = []

    answer_seconds = 30
    end_seconds = 20

    def launch(self, args, extra_env=None, **popen_arguments):
        """The test host program with the arguments, in this sandbox (quillon_client's launcher)."""
        return subprocess.Popen([TESTHOST] + list(args), env=dict(self.env, **(extra_env or {})), **popen_arguments)

    def start_time_zone_service(self, zone="Asia/Shanghai"):
        """A private system bus with a mocked time zone service."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True, start_new_session=True)
        address = bus.stdout.readline().strip()
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        mock = subprocess.Popen([DEBIAN_PYTHON, "-m", "dbusmock", "--system", "--template", "timedated",
                                 "--parameters", json.dumps({"Timezone": zone})],
                                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.bus = (bus, mock)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            probe = subprocess.run(["gdbus", "call", "--system", "--dest", "org.freedesktop.timedate1",
                                    "--object-path", "/org/freedesktop/timedate1", "--method",
                                    "org.freedesktop.DBus.Properties.Get", "org.freedesktop.timedate1",
                                    "Timezone"], env=self.env, capture_output=True, text=True)
            if probe.returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("mocked time zone service did not come up")

    def time_zone(self):
        probe = subprocess.run(["gdbus", "call", "--system", "--dest", "org.freedesktop.timedate1",
                                "--object-path", "/org/freedesktop/timedate1", "--method",
                                "org.freedesktop.DBus.Properties.Get", "org.freedesktop.timedate1",
                                "Timezone"], env=self.env, capture_output=True, text=True)
        return probe.stdout.strip()

    def set_time_zone(self, zone):
        subprocess.run(["gdbus", "call", "--system", "--dest", "org.freedesktop.timedate1",
                        "--object-path", "/org/freedesktop/timedate1", "--method",
                        "org.freedesktop.timedate1.SetTimezone", zone, "false"],
                       env=self.env, capture_output=True, text=True, check=True, timeout=10)

    # The user's own browser policies: files of other names beside ours, and one file of our name
    # that already holds a value of its own (as an administrator's earlier setting would).
    USER_POLICY_FILES = {
        "etc/opt/chrome/policies/managed/corp.json":
            '{"HomepageLocation": "https://intranet.example/", "WebRtcIPHandlingPolicy": "default"}\n',
        "etc/brave/policies/managed/quillon_webrtc.json":
            '{\n  "WebRtcIPHandlingPolicy": "default_public_interface_only",\n  "SyncDisabled": true\n}\n',
        "etc/brave/policies/recommended/theme.json": '{"BrowserThemeColor": "#112233"}\n',
    }

    def seed_user_policies(self):
        os.makedirs(os.path.join(self.policies, "etc/chromium/policies/managed"))  # present and empty
        for relative, text in self.USER_POLICY_FILES.items():
            path = os.path.join(self.policies, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

    def policy_files(self):
        """Every file under the policy root, by path, with its bytes and permission bits."""
        files = {}
        for folder, _, names in os.walk(self.policies):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, self.policies)] = (f.read(), oct(os.stat(path).st_mode & 0o777))
        return files

    def keyfile_path(self):
        return os.path.join(self.config, "glib-2.0", "settings", "keyfile")

    def keyfile_bytes(self):
        with open(self.keyfile_path(), "rb") as f:
            return f.read()

    def claude_settings_path(self):
        return os.path.join(self.home, ".claude", "settings.json")

    def login_environment_path(self):
        """quillon's file for later log-ins in environment.d (no session bus in the sandbox)."""
        return os.path.join(self.config, "environment.d", "90-quillon-proxy.conf")

    def terminal_files(self):
        """{path: bytes} of Claude Code's settings folder and environment.d, as they are now."""
        found = {}
        for folder in (os.path.join(self.home, ".claude"), os.path.join(self.config, "environment.d")):
            if not os.path.isdir(folder):
                continue
            found[folder] = None
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as f:
                    found[os.path.join(folder, name)] = f.read()
        return found

    def runtime_file(self, name):
        return os.path.join(self.data, "quillon", "runtime", name)

    def close(self):
        for daemon in self.daemons:
            daemon.stop()
        if self.bus:
            for process in self.bus:
                if process.poll() is None:
                    os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=5)
        shutil.rmtree(self.root, ignore_errors=True)

    # GNOME's proxy setting, read and written with the gsettings tool in the same keyfile.
    def gsettings(self, *args):
        done = subprocess.run(["gsettings"] + list(args), env=self.env, capture_output=True, text=True,
                              timeout=10)
        if done.returncode != 0:
            raise RuntimeError("gsettings %s: %s" % (" ".join(args), done.stderr))
        return done.stdout.strip()

    def set_user_proxy(self, mode, hosts, ignore):
        """hosts: {"http": ("h", port), "https": …, "socks": …}"""
        self.gsettings("set", "org.gnome.system.proxy", "mode", mode)
        for protocol, (host, port) in hosts.items():
            self.gsettings("set", "org.gnome.system.proxy." + protocol, "host", host)
            self.gsettings("set", "org.gnome.system.proxy." + protocol, "port", str(port))
        self.gsettings("set", "org.gnome.system.proxy", "ignore-hosts", json.dumps(ignore).replace('"', "'"))

    def proxy_snapshot(self):
        snapshot = {"mode": self.gsettings("get", "org.gnome.system.proxy", "mode"),
                    "ignore-hosts": self.gsettings("get", "org.gnome.system.proxy", "ignore-hosts")}
        for protocol in ("http", "https", "socks"):
            for key in ("host", "port"):
                snapshot[protocol + "." + key] = self.gsettings("get", "org.gnome.system.proxy." + protocol, key)
        return snapshot

    def core_pid(self):
        try:
            with open(self.core_pid_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def cores(self):
        """The running proxy cores this sandbox's quillon started (the fake core carries its pid file)."""
        marker = ("FAKE_MIHOMO_PID_FILE=" + self.core_pid_file).encode()
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/comm" % entry) as f:
                    if f.read().strip() != "mihomo":
                        continue
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if marker in f.read().split(b"\0") and process_alive(int(entry)):
                        pids.append(int(entry))
            except OSError:
                continue
        return pids

    def write_profile(self, profile):
        folder = os.path.join(self.data, "quillon")
        with open(os.path.join(folder, "profile.json"), "w") as f:
            json.dump(profile, f, ensure_ascii=False, indent=2)

    def read_profile(self):
        with open(os.path.join(self.data, "quillon", "profile.json")) as f:
            return json.load(f)
