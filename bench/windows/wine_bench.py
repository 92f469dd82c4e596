#!/usr/bin/env python3
"""quillon.exe under Wine: how long detection and the shield's start and stop take, as figures.

    bench/windows/wine_bench.py [BUILD-DIR] [RUNS]     (default build/windows, 5 runs)

Figures, each the median (and the slowest) of RUNS, in milliseconds:
  - a quillon.exe start that does nothing (`--help`): the cost of starting a program under Wine;
  - `invoke detect_local_vpn` with nothing listening (every candidate port probed), and with
    microsocks on 127.0.0.1:7890 (the first fixed port);
  - `start_shield` and `stop_shield` through one `quillon.exe rpc`, with the fake core as mihomo.exe;
  - the desktop program's own memory (quillon.exe alone: its Wine process's resident and private
    memory) with no window open, after 1 and after many openings and closings of the window, each
    opening asked for the page and answered a bridge call as the browser would (the stand-in
    browser of the desktop test, shell_poke's tray click): what is left per opening;
  - with the real core (the Windows tests' mihomo-wine.exe from build/core), beside the same figures
    on Linux in the same run (bench/windows/real_core_figures.py, on the real-core tests' machine):
    the shield's start to protected, the core's own start to listening, quillon's own memory with
    the shield on. The Linux side is build/bench's (else build/ci's; QUILLON_LINUX_BUILD names
    another); without it or the cores that part is left out, saying why.
It runs in a network namespace of its own when it can (loopback only, the fixed ports free).
Wine's own speed is part of every figure; they compare builds on one machine, not with Windows.
"""
import http.client
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build", "windows")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5

if os.environ.get("QUILLON_E2E_NETNS") != "1" and subprocess.run(["unshare", "--net", "true"]).returncode == 0:
    os.execvpe("unshare", ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                           sys.executable] + sys.argv, dict(os.environ, QUILLON_E2E_NETNS="1"))

os.environ.setdefault("QUILLON_EXE", os.path.join(build, "app", "quillon.exe"))
os.environ.setdefault("QUILLON_FAKE_CORE_EXE", os.path.join(build, "tests", "shield", "fake_mihomo.exe"))
os.environ.setdefault("QUILLON_TZUTIL_STANDIN",
                      os.path.join(build, "tests", "platform", "windows", "bin", "standin", "tzutil.exe"))
os.environ.setdefault("QUILLON_WINE_RUN", os.path.join(root, "scripts", "windows", "wine-run.sh"))
os.environ.setdefault("QUILLON_WINE_TEMPLATE", os.path.join(build, "wine-prefix-template"))
sys.path.insert(0, os.path.join(root, "tests", "e2e", "windows"))
from wine_harness import QUILLON_EXE, Rpc, Sandbox, WinePrefix, free_port, microsocks, wait_for  # noqa: E402

EDGE_STANDIN = os.path.join(build, "tests", "e2e", "windows", "quillon_edge_standin.exe")
SHELL_POKE = os.path.join(build, "tests", "e2e", "windows", "quillon_shell_poke.exe")
EDGE = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"
BROWSER_RECORD = "C:\\quillon-tools\\browser.txt"
TRAY_QUIT = 3
WINDOW_OPENS = 60


def timed(action):
    started = time.monotonic()
    action()
    return (time.monotonic() - started) * 1000


def report(name, samples):
    print("%-52s median %7.0f ms   slowest %7.0f ms   (%d runs)" % (name, statistics.median(samples), max(samples),
                                                                      len(samples)))


def checked(done):
    if done.returncode != 0:
        raise RuntimeError(done.stderr)


def main():
    prefix = WinePrefix()
    sandbox = Sandbox(prefix)
    try:
        report("quillon.exe --help (a start under Wine)",
               [timed(lambda: checked(prefix.run(QUILLON_EXE, "--help", check=False))) for _ in range(runs)])
        report("invoke detect_local_vpn, nothing listening",
               [timed(lambda: checked(sandbox.invoke("detect_local_vpn"))) for _ in range(runs)])
        vpn = microsocks(7890)
        sandbox.daemons.append(vpn)
        report("invoke detect_local_vpn, microsocks on 7890",
               [timed(lambda: checked(sandbox.invoke("detect_local_vpn"))) for _ in range(runs)])
        isp_port = free_port()
        sandbox.daemons.append(microsocks(isp_port))
        sandbox.write_profile({
            "relay_mode": "local_vpn",
            "local_vpn": {"kind": "local_proxy", "protocol": "socks5", "host": "127.0.0.1", "port": 7890},
            "label": "bench", "server_ip": "127.0.0.1:7890", "provisioned_at": "2026-12-14T05:06:07+00:00",
            "isp_landing": {"enabled": True, "server": "127.0.0.1", "port": isp_port, "protocol": "socks5",
                            "explicit_protocol": True}})
        rpc = Rpc(sandbox)
        starts, stops = [], []
        for _ in range(runs):
            starts.append(timed(lambda: rpc.call("start_shield")))
            stops.append(timed(lambda: rpc.call("stop_shield")))
        rpc.close()
        report("rpc start_shield (fake core as mihomo.exe)", starts)
        report("rpc stop_shield", stops)
    finally:
        sandbox.close()
        prefix.close()
    window_opens_figures()
    real_core_figures()


def memory_kib(pids):
    """Resident and private memory (KiB) of the processes, as Linux counts them."""
    resident = private = 0
    for pid in pids:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            fields = dict(line.split(":", 1) for line in f.read().splitlines()[1:])
        resident += int(fields["Rss"].split()[0])
        private += int(fields["Private_Clean"].split()[0]) + int(fields["Private_Dirty"].split()[0])
    return resident, private


def window_opens_figures():
    missing = [path for path in (EDGE_STANDIN, SHELL_POKE) if not os.path.exists(path)]
    if missing:
        print("window opening figures left out: not built: %s" % ", ".join(missing))
        return
    prefix = WinePrefix()
    sandbox = Sandbox(prefix)
    program = None
    try:
        edge = prefix.unix_path(EDGE)
        os.makedirs(os.path.dirname(edge))
        shutil.copy(EDGE_STANDIN, edge)
        record = prefix.unix_path(BROWSER_RECORD)
        env = dict(sandbox.env, QUILLON_BROWSER_RECORD=BROWSER_RECORD)

        def launches():
            if not os.path.exists(record):
                return []
            with open(record, encoding="utf-8") as f:
                return [line for line in f.read().splitlines() if line]

        def open_window(poke):
            count = len(launches())
            if poke:
                prefix.run(SHELL_POKE, "click", env=env, timeout=60)
            if not wait_for(lambda: len(launches()) > count, 60):
                raise RuntimeError("quillon.exe opened no window")
            port, secret = re.search(r"--app=http://127\.0\.0\.1:(\d+)/#k=([0-9a-f]+)", launches()[-1]).groups()
            visit_page(int(port), secret)
            for pid in prefix.processes("msedge.exe"):
                os.kill(pid, signal.SIGKILL)
            if not wait_for(lambda: not prefix.processes("msedge.exe"), 10):
                raise RuntimeError("the stand-in browser did not end")

        program = prefix.popen(QUILLON_EXE, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        open_window(poke=False)
        rows = []
        for opens in range(1, WINDOW_OPENS + 1):
            if opens > 1:
                open_window(poke=True)
            if opens in (1, 10, WINDOW_OPENS // 2, WINDOW_OPENS):
                time.sleep(1)
                rows.append((opens, memory_kib(prefix.processes("quillon.exe"))))
        for opens, (resident, private) in rows:
            print("%-52s resident %6.1f MiB   private %6.1f MiB" % (
                "quillon.exe, no window open, after %d opening%s" % (opens, "s" if opens > 1 else ""),
                resident / 1024, private / 1024))
        (first, (_, first_private)), (last, (_, last_private)) = rows[1], rows[-1]
        print("%-52s %+7.1f KiB private per opening (openings %d to %d)" % (
            "quillon.exe, what each window opening leaves", (last_private - first_private) / (last - first), first,
            last))
        prefix.run(SHELL_POKE, "menu", str(TRAY_QUIT), env=env, timeout=60, check=False)
        program.wait(timeout=60)
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait(timeout=10)
        sandbox.close()
        prefix.close()


def visit_page(port, secret):
    """What the app window's browser asks of the page server when a window opens: the page and a call."""
    host = "127.0.0.1:%d" % port
    for method, path, headers, body in (
            ("GET", "/", {"Host": host}, None),
            ("POST", "/bridge", {"Host": host, "Content-Type": "application/json", "X-Quillon-Secret": secret},
             json.dumps({"kind": "invoke", "command": "get_shield_status", "args": {}}))):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            response.read()
            if response.status != 200:
                raise RuntimeError("%s %s: %d" % (method, path, response.status))
        finally:
            connection.close()


def real_core_figures():
    linux = os.environ.get("QUILLON_LINUX_BUILD") or next(
        (os.path.join(root, "build", name) for name in ("bench", "ci")
         if os.path.exists(os.path.join(root, "build", name, "tests", "support", "testhost", "quillon_testhost"))), None)
    core = os.environ.get("QUILLON_CORE_DIR", os.path.join(root, "build", "core"))
    missing = [what for what, there in (("a Linux build with quillon_testhost", linux),
                                        ("mihomo-wine.exe", os.path.exists(os.path.join(core, "mihomo-wine.exe"))),
                                        ("mihomo", os.path.exists(os.path.join(core, "mihomo"))))
               if not there]
    if missing:
        print("real core figures left out: no %s (scripts/build-core.sh, the bench or ci preset)" % ", ".join(missing))
        return
    script = os.path.join(root, "bench", "windows", "real_core_figures.py")
    subprocess.run([sys.executable, script, build, linux, str(runs)], check=True)


if __name__ == "__main__":
    main()
