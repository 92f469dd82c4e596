"""Real parts on loopback for end-to-end tests of the shield through `quillon_testhost rpc`.

Each test gets its own data folder (XDG_DATA_HOME), GSettings keyfile (XDG_CONFIG_HOME), browser
policy root and private system bus with a mocked time zone service, so nothing of this machine's
own settings is read or changed. Proxies are Debian's microsocks and tinyproxy on 127.0.0.1.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

TESTHOST = os.environ["QUILLON_TESTHOST"]
FAKE_CORE = os.environ["QUILLON_FAKE_CORE"]
DEBIAN_PYTHON = "/usr/bin/python3"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.02)
    return False


def port_is_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


class Daemon:
    """A helper program run for the length of a test."""

    def __init__(self, argv, port=None, env=None):
        self.process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=env, start_new_session=True)
        if port is not None and not wait_for_port(port):
            self.stop()
            raise RuntimeError("%s did not listen on %d" % (argv[0], port))

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait(timeout=5)


def microsocks(port, user=None, password=None):
    argv = ["microsocks", "-i", "127.0.0.1", "-p", str(port)]
    if user:
        argv += ["-u", user, "-P", password]
    return Daemon(argv, port)


def tinyproxy(port, folder):
    conf = os.path.join(folder, "tinyproxy-%d.conf" % port)
    with open(conf, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                "ConnectPort %d\nConnectPort 443\nDisableViaHeader Yes\n" % (port, port))
    return Daemon(["tinyproxy", "-d", "-c", conf], port)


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

    def write_profile(self, profile):
        folder = os.path.join(self.data, "quillon")
        with open(os.path.join(folder, "profile.json"), "w") as f:
            json.dump(profile, f, ensure_ascii=False, indent=2)

    def read_profile(self):
        with open(os.path.join(self.data, "quillon", "profile.json")) as f:
            return json.load(f)


def process_alive(pid):
    if pid is None:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except OSError:
        return False


class Rpc:
    """One `quillon_testhost rpc` process: one runtime state for the whole conversation."""

    def __init__(self, sandbox, extra_env=None):
        env = dict(sandbox.env)
        env.update(extra_env or {})
        self.process = subprocess.Popen([TESTHOST, "rpc"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=env, bufsize=1)
        self.next_id = 0
        self.answers = {}
        self.lock = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            answer = json.loads(line)
            with self.lock:
                self.answers[answer["id"]] = answer
                self.lock.notify_all()

    def send(self, command, args=None):
        with self.lock:
            self.next_id += 1
            request_id = self.next_id
        self.process.stdin.write(json.dumps({"id": request_id, "command": command, "args": args or {}}) + "\n")
        self.process.stdin.flush()
        return request_id

    def wait(self, request_id, seconds=30):
        with self.lock:
            if not self.lock.wait_for(lambda: request_id in self.answers, timeout=seconds):
                raise TimeoutError("no answer to request %d" % request_id)
            return self.answers.pop(request_id)

    def call(self, command, args=None, seconds=30):
        """The command's value; raises CommandError with the text when it failed."""
        answer = self.wait(self.send(command, args), seconds)
        if "error" in answer:
            raise CommandError(answer["error"])
        return answer["ok"]

    def close(self, seconds=20):
        """Closes stdin: the program answers what is in flight, runs its exit cleanup and ends."""
        self.process.stdin.close()
        code = self.process.wait(timeout=seconds)
        self.reader.join(timeout=5)
        return code

    def kill(self):
        self.process.kill()
        self.process.wait(timeout=5)

    def answer_or_end(self, request_id, seconds=60):
        """The answer to the request, or None once the program has ended without giving it."""
        deadline = time.monotonic() + seconds
        with self.lock:
            while request_id not in self.answers:
                if self.process.poll() is not None and not self.reader.is_alive():
                    return None
                if time.monotonic() > deadline:
                    raise TimeoutError("no answer to request %d and the program still runs" % request_id)
                self.lock.wait(timeout=0.05)
            return self.answers.pop(request_id)


class CommandError(Exception):
    pass
