"""The Wine launcher of tests/e2e/quillon_client.py: quillon.exe in a Wine prefix of its own.

Every test gets a Wine prefix of its own (copied from the booted template), so the registry that
quillon.exe changes (the user's Internet Settings and browser policies) is the prefix's and never
this machine's. The app data folder is moved into the prefix, to a path with Chinese characters
and blanks. Proxies are Debian's microsocks, dante and tinyproxy on Linux loopback; the proxy core
is the tests' fake core built for Windows, placed as mihomo.exe; the time zone goes through a
stand-in tzutil.exe on the prefix's PATH.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from quillon_client import (CommandError, Daemon, Rpc, accepts, dante, free_port, microsocks,  # noqa: E402,F401
                            port_is_free, process_alive, tinyproxy, wait_for, wait_for_port)

QUILLON_EXE = os.environ["QUILLON_EXE"]
FAKE_CORE_EXE = os.environ["QUILLON_FAKE_CORE_EXE"]
TZUTIL_STANDIN = os.environ["QUILLON_TZUTIL_STANDIN"]
WINE_RUN = os.environ["QUILLON_WINE_RUN"]

INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
POLICIES = r"HKCU\Software\Policies"
# The user's local application data folder inside the prefix.
LOCAL_APP_DATA = "C:\\用户 资料\\张三\\AppData\\Local"
TOOLS = "C:\\quillon-tools"


class WinePrefix:
    """One Wine prefix for a whole test: quillon.exe, reg and the helpers share its registry."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillon-wine-e2e-")
        self.path = os.path.join(self.root, "prefix")
        self.env = dict(os.environ)
        for name in ("QUILLON_SAFE_MODE", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "http_proxy",
                     "https_proxy", "all_proxy", "no_proxy", "WINEPATH", "DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        # Arguments and environment reach Windows programs through the Unix locale: UTF-8.
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "WINEDEBUG": "-all"})

    def command(self, *argv):
        return [WINE_RUN, "--prefix", self.path] + list(argv)

    def run(self, *argv, env=None, timeout=60, check=True, stdin_text=None):
        done = subprocess.run(self.command(*argv), env=dict(self.env, **(env or {})), input=stdin_text,
                              capture_output=True, timeout=timeout, text=True, encoding="utf-8",
                              errors="replace")
        if check and done.returncode != 0:
            raise RuntimeError("%s: exit %d: %s" % (" ".join(argv), done.returncode, done.stderr))
        return done

    def popen(self, *argv, env=None, **kwargs):
        return subprocess.Popen(self.command(*argv), env=dict(self.env, **(env or {})), **kwargs)

    def unix_path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C", windows_path
        return os.path.join(self.path, "drive_c", *[part for part in rest.split("\\") if part])

    # The registry, through Wine's own reg tool.
    def reg_import(self, values):
        """Sets [(key, name, kind, data)] in one run of reg (each run of a program costs Wine a start).
        kind: REG_SZ, REG_EXPAND_SZ or REG_DWORD."""
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, name, kind, data in values:
            lines.append("[%s]" % key.replace("HKCU\\", "HKEY_CURRENT_USER\\", 1))
            quoted = '"%s"' % name.replace("\\", "\\\\").replace('"', '\\"')
            if kind == "REG_DWORD":
                lines.append("%s=dword:%08x" % (quoted, int(data)))
            elif kind == "REG_SZ":
                lines.append('%s="%s"' % (quoted, data.replace("\\", "\\\\").replace('"', '\\"')))
            else:
                raw = (data + "\0").encode("utf-16-le")
                lines.append("%s=hex(2):%s" % (quoted, ",".join("%02x" % b for b in raw)))
            lines.append("")
        handle, path = tempfile.mkstemp(suffix=".reg", dir=self.root)
        with os.fdopen(handle, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("utf-16"))
        self.run("reg", "import", "Z:" + path.replace("/", "\\"))
        os.remove(path)

    def reg_add(self, key, name, kind, data):
        self.reg_import([(key, name, kind, data)])

    def reg_read(self, *argv):
        """reg's answer; None when the key is not there (any other failure raises). On a loaded
        machine Wine's reg now and then exits 1 without a word; a read is asked again then."""
        for attempt in range(3):
            done = self.run("reg", *argv, check=False)
            if done.returncode == 0:
                return done
            if "Unable to find the specified registry key" in done.stderr:
                return None
            if done.stderr.strip() or attempt == 2:
                raise RuntimeError("reg %s: exit %d: %s" % (" ".join(argv), done.returncode, done.stderr))
            time.sleep(0.5)

    def reg_export(self, key):
        """The key as reg exports it (every value with its type and exact data), or None when missing."""
        target = "C:\\quillon-export.reg"
        if self.reg_read("export", key, target, "/y") is None:
            return None
        with open(self.unix_path(target), "rb") as f:
            text = f.read().decode("utf-16")
        os.remove(self.unix_path(target))
        return text

    def reg_values(self, key):
        """{name: (type, data)} of the key's own values, as reg query prints them; None when missing."""
        done = self.reg_read("query", key)
        if done is None:
            return None
        values = {}
        for line in done.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) == 3 else "")
        return values

    def processes(self, image_name):
        """Linux process ids of this prefix's Windows processes whose command line names the image."""
        marker = ("WINEPREFIX=" + self.path).encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if image_name.encode() not in f.read():
                        continue
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
                with open("/proc/%s/stat" % entry) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
                found.append(int(entry))
            except OSError:
                continue
        return found

    def close(self):
        subprocess.run(["wineserver", "-k"], env=dict(self.env, WINEPREFIX=self.path), capture_output=True)
        subprocess.run(["wineserver", "-w"], env=dict(self.env, WINEPREFIX=self.path), capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)


class Sandbox:
    """A user's Windows as quillon.exe sees it: the prefix, the app data folder and its tools."""

    def __init__(self, prefix, user_proxy=None):
        """user_proxy: (enable, server, override) of the user's own system proxy, if any."""
        self.prefix = prefix
        self.app_data = LOCAL_APP_DATA + "\\quillon"
        self.data = prefix.unix_path(self.app_data)
        os.makedirs(os.path.join(self.data, "bin"))
        shutil.copy(FAKE_CORE_EXE, os.path.join(self.data, "bin", "mihomo.exe"))
        tools = prefix.unix_path(TOOLS)
        os.makedirs(tools)
        shutil.copy(TZUTIL_STANDIN, os.path.join(tools, "tzutil.exe"))
        self.zone_file = os.path.join(tools, "zone.txt")
        self.set_time_zone("China Standard Time")
        self.env = {
            "WINEPATH": TOOLS,
            "QUILLON_TZUTIL_STATE": TOOLS + "\\zone.txt",
            "FAKE_MIHOMO_MODE": "listen",
        }
        self.daemons = []
        # One run of reg makes the prefix, moves the app data folder and sets the user's proxy.
        settings = [(SHELL_FOLDERS, "Local AppData", "REG_EXPAND_SZ", LOCAL_APP_DATA)]
        prefix.reg_import(settings + (self.user_proxy_values(*user_proxy) if user_proxy else []))

    def set_time_zone(self, zone):
        with open(self.zone_file, "w") as f:
            f.write(zone)

    def time_zone(self):
        with open(self.zone_file) as f:
            return f.read()

    def set_user_proxy(self, enable, server, override):
        self.prefix.reg_import(self.user_proxy_values(enable, server, override))

    @staticmethod
    def user_proxy_values(enable, server, override):
        return [(INTERNET_SETTINGS, "ProxyEnable", "REG_DWORD", enable),
                (INTERNET_SETTINGS, "ProxyServer", "REG_SZ", server),
                (INTERNET_SETTINGS, "ProxyOverride", "REG_SZ", override)]

    def internet_settings(self):
        return self.prefix.reg_export(INTERNET_SETTINGS)

    def runtime_file(self, name):
        return os.path.join(self.data, "runtime", name)

    def write_profile(self, profile):
        with open(os.path.join(self.data, "profile.json"), "w", encoding="utf-8") as f:
            json.dump(profile, f, ensure_ascii=False, indent=2)

    def read_profile(self):
        with open(os.path.join(self.data, "profile.json"), encoding="utf-8") as f:
            return json.load(f)

    def cores(self):
        return self.prefix.processes("mihomo.exe")

    answer_seconds = 60
    end_seconds = 30

    def launch(self, args, extra_env=None, **popen_arguments):
        """quillon.exe with the arguments, in this prefix (quillon_client's launcher)."""
        return self.prefix.popen(QUILLON_EXE, *args, env=dict(self.env, **(extra_env or {})), **popen_arguments)

    def invoke(self, command, args=None, env=None, timeout=60):
        argv = [QUILLON_EXE, "invoke", command] + ([json.dumps(args, ensure_ascii=False)] if args is not None else [])
        return self.prefix.run(*argv, env=dict(self.env, **(env or {})), timeout=timeout, check=False)

    def close(self):
        for daemon in self.daemons:
            daemon.stop()
