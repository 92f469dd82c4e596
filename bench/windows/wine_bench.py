#!/usr/bin/env python3
"""quillon.exe under Wine: how long detection and the shield's start and stop take, as figures.

    bench/windows/wine_bench.py [BUILD-DIR] [RUNS]     (default build/windows, 5 runs)

Figures, each the median (and the slowest) of RUNS, in milliseconds:
  - a quillon.exe start that does nothing (`--help`): the cost of starting a program under Wine;
  - `invoke detect_local_vpn` with nothing listening (every candidate port probed), and with
    microsocks on 127.0.0.1:7890 (the first fixed port);
  - `start_shield` and `stop_shield` through one `quillon.exe rpc`, with the fake core as mihomo.exe;
  - with the real core (the Windows tests' mihomo-wine.exe from build/core), beside the same figures
    on Linux in the same run (bench/windows/real_core_figures.py, on the real-core tests' machine):
    the shield's start to protected, the core's own start to listening, quillon's own memory with
    the shield on. The Linux side is build/bench's (else build/ci's; QUILLON_LINUX_BUILD names
    another); without it or the cores that part is left out, saying why.
It runs in a network namespace of its own when it can (loopback only, the fixed ports free).
Wine's own speed is part of every figure; they compare builds on one machine, not with Windows.
"""
import os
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
from wine_harness import QUILLON_EXE, Rpc, Sandbox, WinePrefix, free_port, microsocks  # noqa: E402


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
    real_core_figures()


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
