"""One way to drive quillon in end-to-end tests, whichever program runs it.

A launcher starts the program with arguments: harness.Sandbox runs the Linux test host program,
wine_harness.Sandbox runs quillon.exe in its Wine prefix. Rpc speaks the `rpc` conversation with
either. Beside it: the waits, the loopback ports and the real proxies (Debian's microsocks, dante
and tinyproxy on 127.0.0.1) the tests of both platforms start.

A launcher has launch(args, extra_env, **popen_arguments) -> subprocess.Popen, and answer_seconds
and end_seconds: how long an answer and the program's end may take there.
"""
import json
import os
import signal
import socket
import subprocess
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=0.2):
            return True
    except OSError:
        return False


def wait_for(condition, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def wait_for_port(port, seconds=5.0):
    return wait_for(lambda: accepts(port), seconds)


def port_is_free(port):
    """Nothing listens there (connections of an earlier listener waiting to close do not count)."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def process_alive(pid):
    if pid is None:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except OSError:
        return False


class Daemon:
    """A Linux helper program run for the length of a test."""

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
    argv = ["/usr/bin/microsocks", "-i", "127.0.0.1", "-p", str(port)]
    if user:
        argv += ["-u", user, "-P", password]
    return Daemon(argv, port)


def tinyproxy(port, folder):
    conf = os.path.join(folder, "tinyproxy-%d.conf" % port)
    with open(conf, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                "ConnectPort %d\nConnectPort 443\nDisableViaHeader Yes\n" % (port, port))
    return Daemon(["/usr/bin/tinyproxy", "-d", "-c", conf], port)


def dante(port, folder):
    conf = os.path.join(folder, "danted-%d.conf" % port)
    with open(conf, "w") as f:
        f.write("logoutput: stderr\ninternal: 127.0.0.1 port = %d\nexternal: 127.0.0.1\n"
                "socksmethod: none\nclientmethod: none\nuser.privileged: root\nuser.unprivileged: nobody\n"
                "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n" % port)
    return Daemon(["/usr/sbin/danted", "-f", conf, "-p", os.path.join(folder, "danted-%d.pid" % port)], port)


class CommandError(Exception):
    pass


class Rpc:
    """One `rpc` process of the launcher's program: one runtime state for the whole conversation."""

    def __init__(self, launcher, extra_env=None, stderr=subprocess.DEVNULL):
        self.answer_seconds = launcher.answer_seconds
        self.end_seconds = launcher.end_seconds
        self.process = launcher.launch(["rpc"], extra_env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=stderr, text=True, encoding="utf-8", bufsize=1)
        self.next_id = 0
        self.answers = {}
        self.lines = []
        self.lock = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            answer = json.loads(line)
            with self.lock:
                self.lines.append(line)
                self.answers[answer["id"]] = answer
                self.lock.notify_all()

    def send(self, command, args=None):
        with self.lock:
            self.next_id += 1
            request_id = self.next_id
        self.process.stdin.write(json.dumps({"id": request_id, "command": command, "args": args or {}},
                                            ensure_ascii=False) + "\n")
        self.process.stdin.flush()
        return request_id

    def wait(self, request_id, seconds=None):
        with self.lock:
            if not self.lock.wait_for(lambda: request_id in self.answers, timeout=seconds or self.answer_seconds):
                raise TimeoutError("no answer to request %d" % request_id)
            return self.answers.pop(request_id)

    def call(self, command, args=None, seconds=None):
        """The command's value; raises CommandError with the text when it failed."""
        answer = self.wait(self.send(command, args), seconds)
        if "error" in answer:
            raise CommandError(answer["error"])
        return answer["ok"]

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

    def close(self, seconds=None):
        """Closes stdin: the program answers what is in flight, runs its exit cleanup and ends."""
        self.process.stdin.close()
        code = self.process.wait(timeout=seconds or self.end_seconds)
        self.reader.join(timeout=5)
        self.process.stdout.close()
        return code

    def kill(self):
        """Kills the program itself (under Wine, wine-run.sh hands its process over to quillon.exe)."""
        self.process.kill()
        self.process.wait(timeout=10)
        self.reader.join(timeout=5)
        try:
            self.process.stdin.close()
        except OSError:
            pass  # what was still buffered has nobody to read it
        self.process.stdout.close()
