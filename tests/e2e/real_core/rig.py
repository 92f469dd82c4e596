"""The machine of the real-core tests, inside the test's own network namespace.

  client ──> 127.0.0.1:17890 (the real mihomo, started by quillon)
                 ├─> local VPN   127.0.0.21 (counting proxy: SOCKS5 :1080, HTTP :8080)
                 │       └─> static ISP 203.0.113.22 (counting proxy: SOCKS5 :1080, HTTP :8080,
                 │               user and password required)
                 └─> direct
  stand-ins: the AI service 203.0.113.31 and 160.79.104.31 (inside the AI vendor's published
             range; HTTPS on :8443 of the first), overseas sites 198.51.100.32, domestic sites 192.0.2.5
             (CN in the tests' geodata) and 2001:db8::5, each HTTP on :80 and :443 and UDP on :443.

The stand-ins and the ISP have addresses of the namespace's loopback interface outside 127.0.0.0/8,
because the configurations send every 127.0.0.0/8 destination direct. Every counting proxy
connects out from its own address, so a stand-in's peer address says which hop reached it:
203.0.113.22 is the ISP, 127.0.0.21 the VPN alone, anything else a direct path.

Names: the rules' names are in the namespace's /etc/hosts, which the core reads too (it looks up
the system hosts file before its rules and then hands the proxies the address instead of the
name); a few names are known only to the proxies' own resolver ("abroad"), as on a user's machine,
where the hosts file has no AI names. The system resolver is a stand-in at 127.0.0.53 that records
every query; the core's own resolvers (223.5.5.5, 119.29.29.29, 1.1.1.1, 8.8.8.8) are addresses of
the namespace whose DNS and DNS-over-HTTPS ports record who came.
"""
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import harness  # noqa: E402
import stand_ins  # noqa: E402

REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
COUNTING_PROXY = os.path.join(REPO, "tests", "support", "tools", "counting_proxy.py")

VPN = "127.0.0.21"
ISP = "203.0.113.22"
AI = "203.0.113.31"
AI_IN_VENDOR_RANGE = "160.79.104.31"  # in 160.79.104.0/23, which the configurations route by address
AI_TLS_PORT = 8443  # a port the configurations' sniffer reads TLS on
OVERSEAS = "198.51.100.32"
DOMESTIC = "192.0.2.5"
DOMESTIC_V6 = "2001:db8::5"
# 223.5.5.5 and 119.29.29.29 are domestic resolvers, as the real geodata says.
CN_NETWORKS = ("192.0.2.0/24", "127.77.0.0/16", "223.5.5.0/24", "119.29.29.0/24")
SYSTEM_RESOLVER = "127.0.0.53"
DOMESTIC_RESOLVERS = ("223.5.5.5", "119.29.29.29")
FOREIGN_RESOLVERS = ("1.1.1.1", "8.8.8.8")
PORTS = {"socks5": 1080, "http": 8080}
ISP_USER = "quill"
ISP_PASSWORD = 'pa"ss\\wd'  # a quote and a backslash: the configuration must carry them intact
UNLISTED = "www.unlisted-overseas.example"
# Names only the proxies can resolve, as on a machine whose hosts file knows no AI service.
REMOTE_ONLY = {"api.remote-only.anthropic.com": "ai", "remote-only.unlisted.example": "overseas"}
# A dedicated relay server and the TLS site its REALITY handshakes borrow.
RELAY = "198.51.100.40"
RELAY_BORROWED_SITE = "198.51.100.43"
NAMESPACE_ADDRESSES = ((ISP, AI, AI_IN_VENDOR_RANGE, OVERSEAS, DOMESTIC, DOMESTIC_V6, RELAY, RELAY_BORROWED_SITE) + DOMESTIC_RESOLVERS +
                       FOREIGN_RESOLVERS)


def core_dir(programs=("mihomo", "geodata"), build="bash scripts/build-core.sh"):
    folder = os.environ.get("QUILLON_CORE_DIR", "")
    for program in programs:
        if not os.path.isfile(os.path.join(folder, program)):
            raise SystemExit("the real proxy core is missing: %s has no %s. Build it with "
                             "`%s` (QUILLON_CORE_DIR names the folder)."
                             % (folder or "(QUILLON_CORE_DIR unset)", program, build))
    return folder


class CoreSandbox(harness.Sandbox):
    """harness.Sandbox with the real mihomo in the data folder's bin/ and the tests' geodata in
    runtime/, where a start finds them (it never overwrites geodata that is already there)."""

    def __init__(self, core):
        super().__init__()
        shutil.copy(os.path.join(core, "mihomo"), os.path.join(self.bin, "mihomo"))
        self.runtime = os.path.join(self.data, "quillon", "runtime")
        os.makedirs(self.runtime)
        cn = [arg for network in CN_NETWORKS for arg in ("-cn-cidr", network)]
        subprocess.run([os.path.join(core, "geodata"), "-out", self.runtime, "-cn-domain", "domestic.test"] + cn,
                       check=True, timeout=30)

    def core_config(self):
        with open(os.path.join(self.runtime, "config.yaml")) as f:
            return f.read()

    def core_log(self):
        try:
            with open(os.path.join(self.runtime, "mihomo.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""


def domain_rules(config):
    """[(suffix, target)] of the configuration's DOMAIN-SUFFIX rules, in order."""
    return re.findall(r"^  - DOMAIN-SUFFIX,([^,\s]+),([A-Za-z-]+)$", config, re.M)


def quic_reject_suffixes(config):
    return re.findall(r"^  - AND,\(\(NETWORK,UDP\),\(DST-PORT,443\),\(DOMAIN-SUFFIX,([^)]+)\)\),REJECT$",
                      config, re.M)


def first_target(name, rules):
    for suffix, target in rules:
        if name == suffix or name.endswith("." + suffix):
            return target
    return "MATCH"


def die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class CountingProxy:
    def __init__(self, name, protocol, address, folder, hosts_file, auth=None, bind=None):
        self.name = name
        self.protocol = protocol
        self.address = address
        self.bind = bind or address
        self.port = PORTS[protocol]
        self.log_path = os.path.join(folder, name + ".log")
        self.hosts_file = hosts_file
        self.auth = auth
        self.offset = 0
        self.process = None
        self.start()

    def start(self):
        ready_read, ready_write = os.pipe()
        argv = [sys.executable, COUNTING_PROXY, "--name", self.name, "--protocol", self.protocol,
                "--listen", "%s:%d" % (self.address, self.port), "--bind", self.bind,
                "--hosts", self.hosts_file, "--log", self.log_path, "--ready", str(ready_write)]
        if self.auth:
            argv += ["--auth", "%s:%s" % self.auth]
        self.process = subprocess.Popen(argv, pass_fds=(ready_write,), start_new_session=True,
                                        stdout=subprocess.DEVNULL, preexec_fn=die_with_parent)
        os.close(ready_write)
        with os.fdopen(ready_read) as ready:
            if ready.readline().strip() != "ready":
                raise RuntimeError("counting proxy %s did not start" % self.name)

    def kill(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=5)

    def events(self):
        """Every event logged since the last call."""
        try:
            with open(self.log_path) as f:
                f.seek(self.offset)
                text = f.read()
        except FileNotFoundError:
            return []
        complete = text[:text.rfind("\n") + 1]
        self.offset += len(complete.encode())
        return [json.loads(line) for line in complete.splitlines() if line]


class Rig:
    """The namespace's stand-ins, resolvers and counting proxies, and one quillon sandbox."""

    def __init__(self, network):
        self.network = network
        self.core = self.core_dir()
        loop = stand_ins.Loop()
        self.system_resolver = stand_ins.Resolver(loop, "system", SYSTEM_RESOLVER)
        self.public_dns = [stand_ins.Resolver(loop, address, address) for address in DOMESTIC_RESOLVERS]
        self.doh = stand_ins.Listener(loop, "doh", [(a, 443) for a in DOMESTIC_RESOLVERS + FOREIGN_RESOLVERS])
        self.sites = {
            "ai": stand_ins.Site(loop, "ai", [(AI, 80), (AI, 443), (AI_IN_VENDOR_RANGE, 80),
                                              (AI_IN_VENDOR_RANGE, 443)]),
            "overseas": stand_ins.Site(loop, "overseas", [(OVERSEAS, 80), (OVERSEAS, 443)]),
            "domestic": stand_ins.Site(loop, "domestic", [(DOMESTIC, 80), (DOMESTIC, 443),
                                                          (DOMESTIC_V6, 80), (DOMESTIC_V6, 443)]),
        }
        self.udp = {
            "ai": stand_ins.UdpCatcher(loop, "ai", [(AI, 443), (AI_IN_VENDOR_RANGE, 443)]),
            "overseas": stand_ins.UdpCatcher(loop, "overseas", [(OVERSEAS, 443)]),
            "domestic": stand_ins.UdpCatcher(loop, "domestic", [(DOMESTIC, 443)]),
        }
        self.loop = loop
        self.sandbox = self.make_sandbox()
        self.proxies = {}
        self.names = {}
        self.rules = []
        self.quic_suffixes = []

    # The Wine tests give quillon.exe's core and sandbox instead.
    def core_dir(self):
        return core_dir()

    def make_sandbox(self):
        return CoreSandbox(self.core)

    def ai_tls_site(self):
        """The AI stand-in's HTTPS port (made on first use: its certificate is built with Go)."""
        if "ai-tls" not in self.sites:
            from relay_server import make_certificate  # relay_server imports this module
            folder = os.path.join(self.sandbox.root, "ai-tls")
            os.makedirs(folder, exist_ok=True)
            make_certificate(folder, "www.claude.ai")
            self.sites["ai-tls"] = stand_ins.Site(self.loop, "ai", [(AI, AI_TLS_PORT)], tls=(
                os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")))
        return self.sites["ai-tls"]

    # Names ---------------------------------------------------------------------------------------

    def learn_names(self, config):
        """Every rule's domain becomes a name of its stand-in: a name under each AI-SHIELD suffix
        for the AI service, under OVERSEAS suffixes and one unlisted name for overseas sites, under
        DIRECT suffixes for domestic sites. Writes them into the hosts files."""
        rules = domain_rules(config)
        self.rules = rules
        roles = {"AI-SHIELD": "ai", "OVERSEAS": "overseas", "DIRECT": "domestic"}
        self.names = {"ai": [], "overseas": [UNLISTED], "domestic": []}
        for suffix, target in rules:
            name = "www." + suffix
            if first_target(name, rules) == target:
                self.names[roles[target]].append(name)
        self.quic_suffixes = quic_reject_suffixes(config)
        addresses = {"ai": [AI], "overseas": [OVERSEAS], "domestic": [DOMESTIC]}
        by_name = {name: addresses[role] for role, names in self.names.items() for name in names}
        by_name.update({suffix: [AI] for suffix in self.quic_suffixes})
        by_name["www.dual-stack.cn"] = [DOMESTIC, DOMESTIC_V6]
        by_name["www.v6-only.cn"] = [DOMESTIC_V6]
        self.network.write_hosts(by_name)
        abroad = dict(by_name)
        abroad.update({name: addresses[role] for name, role in REMOTE_ONLY.items()})
        self.proxies_hosts = os.path.join(self.sandbox.root, "proxies-hosts")
        with open(self.proxies_hosts, "w") as f:
            f.write("".join("%s %s\n" % (address, name) for name, found in abroad.items() for address in found))

    def by_address_cases(self):
        """(case, address, port, name, tls) of a client that resolved the AI name itself and asks
        for the address: in the vendor's range with only the address in its request (the address
        rules must catch it), outside the ranges naming the AI service as its HTTP Host or TLS SNI
        (the sniffer must recover the name)."""
        self.ai_tls_site()
        return (("vendor range, address only, :80", AI_IN_VENDOR_RANGE, 80, None, False),
                ("vendor range, address only, :443", AI_IN_VENDOR_RANGE, 443, None, False),
                ("outside the ranges, Host www.claude.ai", AI, 80, "www.claude.ai", False),
                ("outside the ranges, SNI www.anthropic.com", AI, AI_TLS_PORT, "www.anthropic.com", True))

    def role_of(self, name):
        return REMOTE_ONLY.get(name) or next(role for role, names in self.names.items() if name in names)

    # Counting proxies ----------------------------------------------------------------------------

    def start_proxies(self):
        folder = self.sandbox.root
        for protocol in PORTS:
            self.proxies["vpn-" + protocol] = CountingProxy("vpn-" + protocol, protocol, VPN, folder,
                                                            self.proxies_hosts)
            self.proxies["isp-" + protocol] = CountingProxy("isp-" + protocol, protocol, ISP, folder,
                                                            self.proxies_hosts, auth=(ISP_USER, ISP_PASSWORD))

    def events(self, role):
        """New events of the VPN's or the ISP's proxies (both protocols)."""
        found = []
        for name, proxy in self.proxies.items():
            if name.startswith(role + "-"):
                found += proxy.events()
        return found

    def traffic(self, role):
        """New events of the VPN's or the ISP's proxies other than the ends of connections (which
        may be logged a little after an earlier request's answer)."""
        return [e for e in self.events(role) if e["event"] != "close"]

    def drain_events(self):
        for proxy in self.proxies.values():
            proxy.events()

    def close(self):
        for proxy in self.proxies.values():
            proxy.kill()
        self.sandbox.close()
        self.network.close()


def profile(vpn_protocol="socks5", isp_protocol="socks5", scope="ai_only", password=ISP_PASSWORD):
    """A saved local-VPN profile for the rig's proxies; the ISP protocol is fixed by the user so
    that a start does not probe it."""
    return {
        "relay_mode": "local_vpn",
        "local_vpn": {"kind": "local_proxy", "protocol": vpn_protocol, "host": VPN, "port": PORTS[vpn_protocol]},
        "label": "静态 ISP 护盾 (%s)" % ISP,
        "server_ip": "%s:%d" % (VPN, PORTS[vpn_protocol]),
        "provisioned_at": "2026-12-14T05:06:07+00:00",
        "isp_landing": {"enabled": True, "protocol": isp_protocol, "explicit_protocol": True, "server": ISP,
                        "port": PORTS[isp_protocol], "username": ISP_USER, "password": password,
                        "scope": scope},
    }


# The real-core tests' name for the shared wait.
wait_until = harness.wait_for
