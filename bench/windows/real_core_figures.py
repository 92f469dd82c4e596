#!/usr/bin/python3
"""The shield with the real proxy core under Wine, beside the same figures on Linux in the same run,
on the real-core tests' machine (tests/e2e/real_core/rig.py) in a network and mount namespace of its own:

  shield on     start_shield sent → its answer: the core listens and the takeover is written
                (quillon.exe rpc under Wine; quillon_testhost rpc on Linux)
  core listens  the core started with the configuration quillon rendered → its mixed port accepts
                (under Wine: mihomo.exe, the core of the Windows tests, with Wine's start of a program)
  own memory    quillon's own resident memory (VmRSS) with the shield on (under Wine: the
                quillon.exe process, Wine's libraries included)

    bench/windows/real_core_figures.py WINDOWS-BUILD LINUX-BUILD RUNS   (wine_bench.py runs it)

The Linux build should be the bench preset's (without sanitizers); with the ci preset's its memory
is AddressSanitizer's.
"""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINDOWS_BUILD, LINUX_BUILD, RUNS = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.environ.setdefault("QUILLON_TESTHOST", os.path.join(LINUX_BUILD, "tests", "support", "testhost", "quillon_testhost"))
os.environ.setdefault("QUILLON_FAKE_CORE", os.path.join(LINUX_BUILD, "tests", "shield", "fake_mihomo"))
os.environ.setdefault("QUILLON_CORE_DIR", os.path.join(ROOT, "build", "core"))
os.environ.setdefault("QUILLON_WININET_GET", "")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "windows"))

import real_core_wine_test as wine_case  # noqa: E402  (enters the namespace)
from real_core_wine_test import accepts, rig  # noqa: E402
from wine_harness import LOCAL_APP_DATA, Rpc  # noqa: E402


def now():
    return time.monotonic()


def poll(condition, start, seconds=30):
    while now() - start < seconds:
        if condition():
            return (now() - start) * 1000
        time.sleep(0.002)
    raise RuntimeError("timed out")


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS for %d" % pid)


def core_start(launch, gone=lambda: True):
    """Milliseconds from launching the core to its mixed port accepting; the core is then ended,
    and the next run waits until `gone()`: under Wine the program behind the launcher can hold its
    UDP port a moment after the launcher ended, and the next core could not bind it."""
    start = now()
    core = launch()
    try:
        return poll(lambda: accepts(17890), start)
    finally:
        core.kill()
        core.wait(timeout=10)
        poll(lambda: not accepts(17890) and gone(), now())


def shield_runs(rpc, own_pid):
    """[(shield on ms, own memory MiB)] of RUNS starts, each followed by a stop."""
    rows = []
    for _ in range(RUNS):
        start = now()
        rpc.call("start_shield", seconds=90)
        took = (now() - start) * 1000
        rows.append((took, rss_mib(own_pid())))
        rpc.call("stop_shield")
    return rows


def under_wine(machine):
    sandbox = machine.sandbox
    rpc = Rpc(sandbox)
    sandbox.write_profile(rig.profile())
    runtime = LOCAL_APP_DATA + "\\quillon\\runtime"
    program = LOCAL_APP_DATA + "\\quillon\\bin\\mihomo.exe"
    no_core = lambda: not machine.prefix.processes("mihomo.exe")  # noqa: E731
    try:
        rpc.call("start_shield", seconds=90)  # renders config.yaml; the core's own runs use the same file
        rpc.call("stop_shield")
        listens = [core_start(lambda: machine.prefix.popen(program, "-d", runtime, "-f", runtime + "\\config.yaml",
                                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
                              no_core)
                   for _ in range(RUNS)]
        shield = shield_runs(rpc, lambda: machine.prefix.processes("quillon.exe")[0])
    finally:
        wine_case.end_rpc(rpc)
        poll(lambda: no_core() and not accepts(17890), now())
    return listens, shield


def on_linux(machine):
    sandbox = rig.CoreSandbox(rig.core_dir())
    rpc = rig.harness.Rpc(sandbox)
    sandbox.write_profile(rig.profile())
    program = os.path.join(sandbox.bin, "mihomo")
    try:
        rpc.call("start_shield")
        rpc.call("stop_shield")
        listens = [core_start(lambda: subprocess.Popen([program, "-d", sandbox.runtime, "-f",
                                                        os.path.join(sandbox.runtime, "config.yaml")],
                                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                   for _ in range(RUNS)]
        shield = shield_runs(rpc, lambda: rpc.process.pid)
    finally:
        wine_case.end_rpc(rpc)
        sandbox.close()
    return listens, shield


def cell(values, unit):
    return "%8.1f %s (max %8.1f)" % (statistics.median(values), unit, max(values))


def main():
    machine = wine_case.shared_rig()
    try:
        wine_listens, wine_shield = under_wine(machine)
        linux_listens, linux_shield = on_linux(machine)
    finally:
        wine_case.tearDownModule()
    print("Real proxy core (mihomo v1.19.30), Wine beside Linux, median of %d runs:" % RUNS)
    linux = os.path.basename(LINUX_BUILD) + (", AddressSanitizer" if os.path.basename(LINUX_BUILD) == "ci" else "")
    print("  %-40s %-30s %s" % ("", "Wine (quillon.exe, mihomo.exe)", "Linux (%s)" % linux))
    for label, wine, linux, unit in (
            ("shield start → protected", [s for s, _ in wine_shield], [s for s, _ in linux_shield], "ms"),
            ("core start → listening", wine_listens, linux_listens, "ms"),
            ("quillon's own memory, shield on (VmRSS)", [m for _, m in wine_shield], [m for _, m in linux_shield],
             "MiB")):
        print("  %-40s %-30s %s" % (label, cell(wine, unit), cell(linux, unit)))


if __name__ == "__main__":
    main()
