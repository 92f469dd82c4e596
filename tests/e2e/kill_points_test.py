"""quillon killed at every step that reaches the host, in every flow that changes it, then a new
quillon puts everything back.

Each flow (quick setup, profile save, guard apply and re-apply, guard restore, start, start while
on, stop, emergency restore, profile clear, quit while on) is first run once with the test host's
log of its seam calls (system proxy, time zone, browser policies, session environment), which gives the flow's steps. Then, for every step,
a fresh quillon runs the flow and is killed with SIGKILL just before the step and, in another
run, just after it: the backup and profile files are written between these calls, so the kills
also land on each side of every file write. After each kill a new quillon rescues the host the way
a user would (stop, emergency restore or clear, then the guard's restore) and the test compares
the GNOME proxy keyfile, every browser policy file, the time zone, Claude Code's settings file and
the session's environment files byte for byte with the user's own, and finds no core running and
no backup left behind.

What it cannot see: a kill inside one seam call (between GSettings' own key writes, or inside a
policy file's write, which is an atomic rename), and the real proxy core (a stand-in listens).
"""
import json
import os
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Rpc, Sandbox, free_port, microsocks, process_alive  # noqa: E402
from shield_cases import GNOME_USER_PROXY as USER_PROXY, saved_profile  # noqa: E402

USER_ZONE = "Asia/Shanghai"
# Claude Code's settings as the user keeps them: their own indentation, an env with a proxy of theirs.
USER_CLAUDE_SETTINGS = b'{\n\t"model": "opus",\n\t"env": {\n\t\t"HTTPS_PROXY": "http://127.0.0.9:3129",\n\t\t"DEBUG": "1"\n\t}\n}\n'

QUIT = "(standard input closed: the exit cleanup runs)"
RESCUES = [["stop_shield", "restore_env_guard"], ["emergency_restore_network"],
           ["clear_profile", "restore_env_guard"]]


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


class Flow:
    """What runs in the doomed quillon: `before` sets the host up, `steps` are the flow itself."""

    def __init__(self, name, saved, before, steps):
        self.name, self.saved, self.before, self.steps = name, saved, before, steps


def flows(vpn_port, isp_port):
    saved = saved_profile(vpn_port, isp_port)
    edited = saved_profile(vpn_port, isp_port, label="edited by the user")
    manual_vpn = {"kind": "local_proxy", "protocol": "socks5", "host": "127.0.0.1", "port": vpn_port,
                  "process_name": None, "label": "本机 VPN"}
    setup = {"input": {"isp_landing": {"enabled": True, "server": "127.0.0.1", "port": isp_port},
                       "local_vpn": manual_vpn}}
    apply = ("apply_env_guard_now", {})
    start = ("start_shield", {})
    quit_program = (QUIT, None)
    return [
        Flow("quick setup", None, [], [("setup_local_vpn_isp", setup)]),
        Flow("profile save", saved, [], [("save_profile", {"profile": edited})]),
        Flow("guard apply", saved, [], [apply]),
        Flow("guard apply over an earlier one", saved, [apply], [apply]),
        Flow("guard restore", saved, [apply], [("restore_env_guard", {})]),
        Flow("start", saved, [], [start]),
        Flow("start while on", saved, [start], [start]),
        Flow("stop", saved, [apply, start], [("stop_shield", {})]),
        Flow("emergency restore", saved, [apply, start], [("emergency_restore_network", {})]),
        Flow("profile clear", saved, [apply, start], [("clear_profile", {})]),
        Flow("quit while on", saved, [apply, start], [quit_program]),
    ]


class KillPoints(unittest.TestCase):
    def setUp(self):
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.close)
        self.sandbox.start_time_zone_service(USER_ZONE)
        self.sandbox.set_user_proxy(USER_PROXY["mode"], USER_PROXY["hosts"], USER_PROXY["ignore"])
        self.sandbox.seed_user_policies()
        self.user_keyfile = self.sandbox.keyfile_bytes()
        self.user_policies = self.sandbox.policy_files()
        self.user_zone = self.sandbox.time_zone()
        os.makedirs(os.path.dirname(self.sandbox.claude_settings_path()))
        with open(self.sandbox.claude_settings_path(), "wb") as f:
            f.write(USER_CLAUDE_SETTINGS)
        self.user_terminal_files = self.sandbox.terminal_files()
        self.pristine_policies = os.path.join(self.sandbox.root, "pristine-policies")
        shutil.copytree(self.sandbox.policies, self.pristine_policies)
        self.vpn_port, self.isp_port = free_port(), free_port()
        self.sandbox.daemons.append(microsocks(self.vpn_port))
        self.sandbox.daemons.append(microsocks(self.isp_port))
        self.rpcs = []
        self.addCleanup(lambda: [rpc.kill() for rpc in self.rpcs if rpc.process.poll() is None])

    def rpc(self, **env):
        rpc = Rpc(self.sandbox, env)
        self.rpcs.append(rpc)
        return rpc

    # --- the host as the user left it, before each run
    def reset_host(self, flow):
        with open(self.sandbox.keyfile_path(), "wb") as f:
            f.write(self.user_keyfile)
        shutil.rmtree(self.sandbox.policies)
        shutil.copytree(self.pristine_policies, self.sandbox.policies)
        if self.sandbox.time_zone() != self.user_zone:
            self.sandbox.set_time_zone(USER_ZONE)
        shutil.rmtree(os.path.join(self.sandbox.config, "environment.d"), ignore_errors=True)
        with open(self.sandbox.claude_settings_path(), "wb") as f:
            f.write(USER_CLAUDE_SETTINGS)
        shutil.rmtree(os.path.join(self.sandbox.data, "quillon", "runtime"), ignore_errors=True)
        profile_file = os.path.join(self.sandbox.data, "quillon", "profile.json")
        if os.path.exists(profile_file):
            os.remove(profile_file)
        if flow.saved:
            self.sandbox.write_profile(flow.saved)

    def run_before(self, rpc, flow):
        for command, args in flow.before:
            answer = rpc.answer_or_end(rpc.send(command, args))
            self.assertIsNotNone(answer, "quillon ended while setting up the flow (%s)" % command)
            self.assertIn("ok", answer, "%s: %s" % (command, answer))

    def steps_of(self, flow):
        """The seam calls of the flow's own steps: (count before the flow, the flow's call names)."""
        self.reset_host(flow)
        log = os.path.join(self.sandbox.root, "seam-calls.log")
        if os.path.exists(log):
            os.remove(log)
        rpc = self.rpc(QUILLON_TEST_SEAM_LOG=log)
        self.run_before(rpc, flow)
        time.sleep(0.05)
        setup_calls = len(read_lines(log))
        for command, args in flow.steps:
            if command == QUIT:
                self.assertEqual(rpc.close(), 0)
                break
            answer = rpc.answer_or_end(rpc.send(command, args))
            self.assertIn("ok", answer, "%s: %s" % (command, answer))
        else:
            rpc.kill()  # not closed: the exit cleanup is a flow of its own
        return setup_calls, read_lines(log)[setup_calls:]

    # --- one kill and the rescue after it
    def kill_at(self, flow, number, side):
        self.reset_host(flow)
        doomed = self.rpc(QUILLON_TEST_KILL_AT="%d:%s" % (number, side))
        self.run_before(doomed, flow)
        for command, args in flow.steps:
            if command == QUIT:
                doomed.process.stdin.close()
                break
            if doomed.answer_or_end(doomed.send(command, args)) is None:
                break
        code = doomed.process.wait(timeout=30)
        self.assertEqual(code, -signal.SIGKILL, "quillon was not killed at that step (the flow's steps changed?)")
        self.assert_no_core()
        if flow.steps[0][0] == "save_profile":
            self.assert_profile_whole(flow)

    def rescue(self, commands):
        rescuer = self.rpc()
        for command in commands:
            answer = rescuer.answer_or_end(rescuer.send(command, {}))
            self.assertIn("ok", answer, "%s: %s" % (command, answer))
        self.assertEqual(rescuer.close(), 0)

    def assert_host_as_the_user_left_it(self):
        self.assertEqual(self.sandbox.keyfile_bytes(), self.user_keyfile, "GNOME's proxy setting")
        self.assertEqual(self.sandbox.policy_files(), self.user_policies, "the browser policy files")
        self.assertEqual(self.sandbox.time_zone(), self.user_zone, "the time zone")
        self.assertEqual(self.sandbox.terminal_files(), self.user_terminal_files,
                         "Claude Code's settings and the session's environment files")
        for backup in ("prev_sysproxy.json", "prev_env_guard.json", "prev_terminal_proxy.json"):
            self.assertFalse(os.path.exists(self.sandbox.runtime_file(backup)), backup + " was left behind")
        self.assert_no_core()

    def assert_no_core(self):
        deadline = time.monotonic() + 3
        while process_alive(self.sandbox.core_pid()) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(process_alive(self.sandbox.core_pid()), "a proxy core outlived quillon")

    def assert_profile_whole(self, flow):
        """A profile write is whole or not done: the file holds the old profile or the new one."""
        with open(os.path.join(self.sandbox.data, "quillon", "profile.json")) as f:
            label = json.load(f)["label"]
        self.assertIn(label, (flow.saved["label"], flow.steps[0][1]["profile"]["label"]))

    def test_every_step_of_every_flow(self):
        tried = 0
        for flow in flows(self.vpn_port, self.isp_port):
            setup_calls, steps = self.steps_of(flow)
            self.assertTrue(steps, "%s reached the host through no seam" % flow.name)
            for index, step in enumerate(steps):
                for side in ("before", "after"):
                    rescue = RESCUES[tried % len(RESCUES)]
                    with self.subTest(flow=flow.name, step=step, side=side, rescue=rescue):
                        self.kill_at(flow, setup_calls + index + 1, side)
                        self.rescue(rescue)
                        self.assert_host_as_the_user_left_it()
                    tried += 1
            changes = sum(1 for step in steps if step.split()[1].endswith((".write", ".set", ".remove")))
            print("%s: %d steps (%d change the host), %d kill points" % (flow.name, len(steps), changes,
                                                                       2 * len(steps)), flush=True)
        print("kill points tried: %d" % tried, flush=True)
        self.assertGreaterEqual(tried, 50)


if __name__ == "__main__":
    unittest.main(verbosity=2)
