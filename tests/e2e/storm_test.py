"""A storm of overlapping commands from several clients of one quillon (one `quillon_testhost rpc`,
one runtime state): starts, stops, emergency restores, routing modes, profile saves, guard applies
and restores, and profile clears, written into its standard input by several threads at once.

What it probes: that never more than one proxy core runs (a watcher looks at /proc the whole
time), that every command is answered (a deadlock fails the test once its time is up), that every
answer is consistent, and that after a final emergency restore the user's GNOME proxy keyfile,
browser policy files, time zone, Claude Code settings file and session environment files are byte
for byte what they were, with no core and no backup left. The order of the commands is random from a printed seed (QUILLON_STORM_SEED repeats a run).
What it cannot see: the real proxy core (a stand-in listens on 127.0.0.1:17890).
"""
import json
import os
import random
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Rpc, Sandbox, free_port, microsocks  # noqa: E402
from shield_cases import GNOME_USER_PROXY as USER_PROXY, saved_profile  # noqa: E402

USER_PROXY_BACKUP = {"proxy_enable": 1, "proxy_server": "http=127.0.0.9:3128;https=127.0.0.9:3129;socks=:0",
                     "proxy_override": "localhost;*.corp.example", "absent": []}
CLIENTS = 6
COMMANDS_PER_CLIENT = 40
MOST_IN_FLIGHT_PER_CLIENT = 4
STORM_LIMIT_SECONDS = 420
# Weighted so that starts and guard applies often get to finish between the undoing commands.
KINDS = {"start_shield": 6, "stop_shield": 2, "emergency_restore_network": 1, "set_routing_mode": 2, "save_profile": 3,
         "apply_env_guard_now": 4, "restore_env_guard": 1, "clear_profile": 1, "get_shield_status": 2,
         "set_terminal_proxy": 2}
USER_CLAUDE_SETTINGS = b'{\n  "env": {\n    "NO_PROXY": "corp.example"\n  },\n  "theme": "dark"\n}\n'


class Storm:
    """Clients that share one quillon's standard input; each line goes in with one write."""

    def __init__(self, rpc):
        self.rpc = rpc
        self.fd = rpc.process.stdin.fileno()
        self.ids = iter(range(1, 10 ** 9))
        self.ids_lock = threading.Lock()

    def send(self, command, args):
        with self.ids_lock:
            request_id = "c%d" % next(self.ids)
        line = (json.dumps({"id": request_id, "command": command, "args": args}) + "\n").encode()
        assert len(line) < 4096  # a pipe write up to PIPE_BUF is never interleaved with another
        os.write(self.fd, line)
        return request_id


class OverlappingCommands(unittest.TestCase):
    def setUp(self):
        self.seed = int(os.environ.get("QUILLON_STORM_SEED", str(int(time.time() * 1000) % 10 ** 9)))
        print("storm seed: %d (QUILLON_STORM_SEED=%d repeats this run)" % (self.seed, self.seed), flush=True)
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.close)
        self.sandbox.start_time_zone_service("Asia/Shanghai")
        self.sandbox.set_user_proxy(USER_PROXY["mode"], USER_PROXY["hosts"], USER_PROXY["ignore"])
        self.sandbox.seed_user_policies()
        self.user_keyfile = self.sandbox.keyfile_bytes()
        self.user_policies = self.sandbox.policy_files()
        self.user_zone = self.sandbox.time_zone()
        os.makedirs(os.path.dirname(self.sandbox.claude_settings_path()))
        with open(self.sandbox.claude_settings_path(), "wb") as f:
            f.write(USER_CLAUDE_SETTINGS)
        self.user_terminal_files = self.sandbox.terminal_files()
        self.vpn_port, self.isp_port = free_port(), free_port()
        self.sandbox.daemons.append(microsocks(self.vpn_port))
        self.sandbox.daemons.append(microsocks(self.isp_port))
        self.sandbox.write_profile(saved_profile(self.vpn_port, self.isp_port, label="saved before the storm"))

    def request(self, rng, client, n):
        kind = rng.choices(list(KINDS), weights=list(KINDS.values()))[0]
        if kind == "set_routing_mode":
            return kind, {"mode": rng.choice(["rule", "global"])}
        if kind == "set_terminal_proxy":
            return kind, {"enabled": rng.choice([True, False])}
        if kind == "save_profile":
            return kind, {"profile": saved_profile(self.vpn_port, self.isp_port, label="client %d save %d" % (client, n))}
        return kind, {}

    def client(self, storm, client, plan, answers, deadline):
        """Sends the plan with its pauses, keeping a few requests in flight, and collects answers."""
        in_flight = []

        def collect_oldest():
            sent, request_id = in_flight.pop(0)
            answers[client].append((sent, storm.rpc.wait(request_id, max(1.0, deadline - time.monotonic()))))

        for command, args, pause in plan:
            time.sleep(pause)
            in_flight.append((command, storm.send(command, args)))
            if len(in_flight) >= MOST_IN_FLIGHT_PER_CLIENT:
                collect_oldest()
        while in_flight:
            collect_oldest()

    def check_answer(self, command, answer):
        if "error" in answer:
            self.assertTrue(answer["error"], "%s failed without a sentence" % command)
            return
        value = answer["ok"]
        if command in ("start_shield", "stop_shield", "emergency_restore_network", "set_routing_mode",
                       "get_shield_status", "set_terminal_proxy"):
            self.assertEqual(value["shield_active"], value["mihomo_running"] and value["sysproxy_active"], value)
            self.assertFalse(value["killswitch_active"])
        if command == "stop_shield":
            self.assertFalse(value["mihomo_running"], "a stop answered with a core running")

    def test_two_hundred_overlapping_commands(self):
        rng = random.Random(self.seed)
        plans = [[self.request(rng, c, n) + (rng.choice([0, 0, 0.01, 0.05, 0.2]),)
                  for n in range(COMMANDS_PER_CLIENT)] for c in range(CLIENTS)]
        rpc = Rpc(self.sandbox)
        self.addCleanup(lambda: rpc.process.poll() is None and rpc.kill())
        storm = Storm(rpc)
        most_cores, watching = [0], [True]

        def watch():
            while watching[0]:
                most_cores[0] = max(most_cores[0], len(self.sandbox.cores()))
                time.sleep(0.005)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        answers = [[] for _ in range(CLIENTS)]
        failures = []
        began = time.monotonic()
        deadline = began + STORM_LIMIT_SECONDS

        def run_client(c):
            try:
                self.client(storm, c, plans[c], answers, deadline)
            except Exception as error:  # a missing answer: a deadlock or a lost request
                failures.append("client %d: %r" % (c, error))

        clients = [threading.Thread(target=run_client, args=(c,), daemon=True) for c in range(CLIENTS)]
        for thread in clients:
            thread.start()
        for thread in clients:
            thread.join(timeout=max(1.0, deadline - time.monotonic()) + 5)
        watching[0] = False
        watcher.join(timeout=5)
        took = time.monotonic() - began

        self.assertEqual(failures, [], "commands went unanswered (seed %d)" % self.seed)
        answered = [pair for client in answers for pair in client]
        self.assertEqual(len(answered), CLIENTS * COMMANDS_PER_CLIENT)
        for command, answer in answered:
            self.check_answer(command, answer)
        self.assertLessEqual(most_cores[0], 1, "more than one proxy core ran at once (seed %d)" % self.seed)
        tally = {}
        for command, answer in answered:
            done = tally.setdefault(command, [0, 0, set()])
            done[0 if "ok" in answer else 1] += 1
            if "error" in answer:
                done[2].add(answer["error"])
        print("storm: %d commands from %d clients in %.1f s, at most %d core(s) at once"
              % (len(answered), CLIENTS, took, most_cores[0]), flush=True)
        for command, (ok, failed, texts) in sorted(tally.items()):
            print("  %-26s %3d ok %3d failed %s" % (command, ok, failed, " | ".join(sorted(texts))[:300]), flush=True)

        # Where the storm ended: the status tells the truth about the core, and a system proxy
        # that points at quillon has the user's own setting in its backup.
        status = rpc.call("get_shield_status", seconds=60)
        self.assertEqual(len(self.sandbox.cores()), 1 if status["mihomo_running"] else 0, status)
        if status["sysproxy_active"]:
            with open(self.sandbox.runtime_file("prev_sysproxy.json")) as f:
                self.assertEqual(json.load(f), USER_PROXY_BACKUP)

        final = rpc.call("emergency_restore_network", seconds=60)
        self.assertFalse(final["mihomo_running"])
        self.assertFalse(final["sysproxy_active"])
        self.assertEqual(self.sandbox.cores(), [])
        self.assertEqual(self.sandbox.keyfile_bytes(), self.user_keyfile, "GNOME's proxy setting (seed %d)" % self.seed)
        self.assertEqual(self.sandbox.policy_files(), self.user_policies, "browser policies (seed %d)" % self.seed)
        self.assertEqual(self.sandbox.time_zone(), self.user_zone, "time zone (seed %d)" % self.seed)
        self.assertEqual(self.sandbox.terminal_files(), self.user_terminal_files,
                         "Claude Code's settings and the session's environment files (seed %d)" % self.seed)
        for backup in ("prev_sysproxy.json", "prev_env_guard.json", "prev_terminal_proxy.json"):
            self.assertFalse(os.path.exists(self.sandbox.runtime_file(backup)), backup + " was left behind")
        self.assertEqual(rpc.close(), 0)
        self.assertEqual(self.sandbox.keyfile_bytes(), self.user_keyfile, "the exit cleanup changed the proxy")


if __name__ == "__main__":
    unittest.main(verbosity=2)
