#!/usr/bin/env python3
"""Starts Linux programs beside a Windows test program that runs under Wine.

    host_broker.py COMMAND...

Runs COMMAND (a Windows test program under scripts/windows/wine-run.sh) with
QUILLON_HOST_BROKER=PORT:TOKEN in its environment and exits with COMMAND's status. The real
proxies the tests use (microsocks, dante, tinyproxy) are Linux programs that a Windows program
cannot start itself: a test connects to 127.0.0.1:PORT and sends one JSON line

    {"token": TOKEN, "argv": ["/usr/bin/microsocks", "-p", "1080"], "log": "/tmp/x.log"}

(paths already in their Linux form; "log" may be empty) and is answered {"pid": N} once the
program runs, or {"error": "..."}. Then, on the same connection, "running" is answered "yes" or
"no", and "stop" ends the program's process group and is answered "stopped". Closing the
connection ends the program too, and every program ends with COMMAND.

Only the programs named in ALLOWED are started, and only for a request with this run's token.
"""
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import threading

ALLOWED = {"microsocks", "danted", "tinyproxy"}
children = set()
children_lock = threading.Lock()


def end_group(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=2)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def start(request, token):
    if not secrets.compare_digest(str(request.get("token", "")), token):
        raise ValueError("wrong token")
    argv = [str(a) for a in request.get("argv", [])]
    if not argv or os.path.basename(argv[0]) not in ALLOWED:
        raise ValueError("not an allowed program: %r" % (argv[:1],))
    program = shutil.which(argv[0]) or shutil.which(argv[0], path="/usr/sbin:/usr/bin")
    if not program:
        raise ValueError("not installed: " + argv[0])
    log = request.get("log") or os.devnull
    with open(log, "ab") as output:
        return subprocess.Popen([program] + argv[1:], stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.STDOUT, start_new_session=True)


def serve(connection, token):
    process = None
    with connection, connection.makefile("rwb", buffering=0) as stream:
        try:
            process = start(json.loads(stream.readline()), token)
            with children_lock:
                children.add(process)
            stream.write(b'{"pid": %d}\n' % process.pid)
            for line in stream:
                command = line.strip()
                if command == b"running":
                    stream.write(b"yes\n" if process.poll() is None else b"no\n")
                elif command == b"stop":
                    end_group(process)
                    stream.write(b"stopped\n")
        except (ValueError, OSError) as error:
            stream.write((json.dumps({"error": str(error)}) + "\n").encode())
        finally:
            if process:
                end_group(process)
                with children_lock:
                    children.discard(process)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    token = secrets.token_hex(16)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def accept_loop():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=serve, args=(connection, token), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    env = dict(os.environ, QUILLON_HOST_BROKER="%d:%s" % (listener.getsockname()[1], token))
    command = subprocess.Popen(sys.argv[1:], env=env)
    signal.signal(signal.SIGTERM, lambda *_: command.terminate())
    status = command.wait()
    with children_lock:
        left = list(children)
    for process in left:
        end_group(process)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
