#!/usr/bin/python3
"""The shield's start with the real proxy core, beside the core's own start, and the core's memory.

Measured in a network namespace of the benchmark's own (as root), on the real-core tests' machine
(tests/e2e/real_core/rig.py: counting proxies as the local VPN and the static ISP, loopback stand-ins):

  core listens      exec of mihomo with the configuration quillon rendered → the mixed port accepts
  core routes       exec → the first request through the mixed port is answered (the core accepts
                    connections a little before it routes them)
  shield on         start_shield sent → its answer (local VPN check, configuration, launch,
                    readiness wait, system proxy takeover), as `quillon_testhost rpc` sees it
  shield − core     how much the shield adds to the core's own start (goal: at most 300 ms)
  memory            the core's resident memory (VmRSS) after the start and after 300 requests
                    through the chain, and its peak (VmHWM)

Usage: bench/real_core_start_bench.py [BUILD-DIR] [RUNS]   (default build/ci and 10 runs; the core
and the geodata writer from build/core, or QUILLON_CORE_DIR)
"""
import os
import socket
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "ci")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 10
os.environ.setdefault("QUILLON_TESTHOST", os.path.join(BUILD, "tests", "support", "testhost", "quillon_testhost"))
os.environ.setdefault("QUILLON_FAKE_CORE", os.path.join(BUILD, "tests", "shield", "fake_mihomo"))
os.environ.setdefault("QUILLON_CORE_DIR", os.path.join(ROOT, "build", "core"))
if not os.access(os.environ["QUILLON_TESTHOST"], os.X_OK):
    sys.exit("no quillon_testhost in %s: build the quillon_testhost target first" % BUILD)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "real_core"))

import core_case  # noqa: E402  (enters the namespace)
from core_case import clients, rig  # noqa: E402


def now():
    return time.monotonic()


def accepts(port=17890):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.05):
            return True
    except OSError:
        return False


def answered():
    return clients.http_connect(rig.DOMESTIC, 80).server == "domestic"


def poll(condition, start, seconds=10):
    while now() - start < seconds:
        if condition():
            return (now() - start) * 1000
        time.sleep(0.001)
    raise RuntimeError("timed out")


def memory_kib(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0])
    return fields


def core_pid(program):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == program:
                    return int(entry)
            except OSError:
                continue
    return None


def summary(values):
    return "median %7.1f   min %7.1f   max %7.1f" % (statistics.median(values), min(values), max(values))


def main():
    machine = core_case.shared_rig()
    rpc = rig.harness.Rpc(machine.sandbox)
    machine.sandbox.write_profile(rig.profile())
    program = os.path.join(machine.sandbox.bin, "mihomo")
    runtime = machine.sandbox.runtime
    try:
        rpc.call("start_shield")  # renders config.yaml; the core's own runs use the same file
        rpc.call("stop_shield")

        listens, routes = [], []
        for _ in range(RUNS):
            start = now()
            core = subprocess.Popen([program, "-d", runtime, "-f", os.path.join(runtime, "config.yaml")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            listens.append(poll(accepts, start))
            routes.append(poll(answered, start))
            core.terminate()
            core.wait(timeout=10)

        shield, shield_routes, after_start, after_traffic = [], [], [], []
        for _ in range(RUNS):
            start = now()
            rpc.call("start_shield")
            shield.append((now() - start) * 1000)
            shield_routes.append(poll(answered, start))
            pid = core_pid(program)
            after_start.append(memory_kib(pid))
            for i in range(300):
                clients.http_connect(machine.names["ai"][i % len(machine.names["ai"])], 80)
            after_traffic.append(memory_kib(pid))
            rpc.call("stop_shield")
    finally:
        core_case.end_rpc(rpc)
        core_case.tearDownModule()

    rows = [
        ("core listens", listens), ("core routes", routes), ("shield on", shield),
        ("shield on, routing", shield_routes),
    ]
    print("Real proxy core (mihomo v1.19.30), %d runs each, milliseconds from the start:" % RUNS)
    for label, values in rows:
        print("  %-26s %s" % (label, summary(values)))
    print("  %-26s %+7.1f (median; goal: at most 300)" % ("shield - core listens",
                                                          statistics.median(shield) - statistics.median(listens)))
    print("Core memory (MiB):")
    for label, key, samples in (("VmRSS after the start", "VmRSS", after_start),
                                ("VmRSS after 300 requests", "VmRSS", after_traffic),
                                ("VmHWM (peak)", "VmHWM", after_traffic)):
        print("  %-26s %s" % (label, summary([m[key] / 1024 for m in samples])))

if __name__ == "__main__":
    main()
