"""A network and mount namespace of the test's own, so the real proxy core, its TUN device and
every stand-in live where nothing of this machine can reach them or be reached by them.

enter() runs the calling script again inside `unshare --net --mount` (as root; CI runs as root)
and returns there. In the namespace only the loopback interface exists; prepare() brings it up,
adds the extra addresses the test names (public resolver addresses, an IPv6 address) to it, and
bind-mounts private copies of /etc/hosts, /etc/resolv.conf and /etc/nsswitch.conf over the
machine's, which only this namespace sees.

The private nsswitch.conf asks DNS before the hosts file, so every name any program of this
machine looks up through the system resolver reaches the resolver stand-in of resolv.conf and is
recorded there, even when the hosts file then answers it.
"""
import os
import shutil
import subprocess
import sys
import tempfile

_INSIDE = "QUILLON_CORE_TEST_NAMESPACE"


def enter():
    if os.environ.get(_INSIDE) == "1":
        return
    if os.geteuid() != 0:
        sys.exit("the real-core tests need root for a network namespace of their own (unshare --net --mount)")
    env = dict(os.environ, **{_INSIDE: "1"})
    argv = ["unshare", "--net", "--mount", "--propagation", "private", "--", sys.executable] + sys.argv
    os.execvpe("unshare", argv, env)


def _run(*argv):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=10)
    if done.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(argv), done.stderr.strip()))


class PrivateNetwork:
    """The namespace's loopback interface and its private system files."""

    def __init__(self, addresses=(), resolver="127.0.0.53"):
        if os.environ.get(_INSIDE) != "1":
            raise RuntimeError("call private_network.enter() first")
        self.folder = tempfile.mkdtemp(prefix="quillon-core-net-")
        _run("ip", "link", "set", "lo", "up")
        for address in addresses:
            if ":" in address:
                _run("ip", "-6", "addr", "add", address + "/128", "dev", "lo")
            else:
                _run("ip", "addr", "add", address + "/32", "dev", "lo")
        self.hosts_file = self._mount_over("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n")
        self._mount_over("/etc/resolv.conf", "nameserver %s\noptions timeout:1 attempts:1\n" % resolver)
        self._mount_over("/etc/nsswitch.conf", "hosts: dns files\n")

    def close(self):
        for system_path in ("/etc/nsswitch.conf", "/etc/resolv.conf", "/etc/hosts"):
            subprocess.run(["umount", system_path], capture_output=True, timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)

    def _mount_over(self, system_path, text):
        private = os.path.join(self.folder, os.path.basename(system_path))
        with open(private, "w") as f:
            f.write(text)
        _run("mount", "--bind", private, system_path)
        return private

    def write_hosts(self, addresses_by_name):
        """Replaces the hosts file in place (the bind mount keeps pointing at it)."""
        lines = ["127.0.0.1 localhost", "::1 localhost"]
        lines += ["%s %s" % (address, name) for name, addresses in sorted(addresses_by_name.items())
                  for address in addresses]
        with open(self.hosts_file, "w") as f:
            f.write("\n".join(lines) + "\n")
