"""A stand-in for the user's dedicated relay server, for the dedicated-relay configuration.

A second real mihomo, the "server", listens on the relay's address with VLESS + REALITY (TCP
8443) and Hysteria2 (UDP 8444), the two protocols the configuration's relay entries speak. What
each listener carries leaves through a counting SOCKS5 proxy of its own (relay-reality,
relay-hy2), which connects out from the relay's address, so the logs say which protocol carried a
request and the stand-ins see the relay's address. REALITY borrows its TLS handshake from a TLS
1.3 site stand-in. Keys, the user id and the Hysteria2 password are made fresh; the Hysteria2
certificate is self-signed and pinned by its SHA-256 fingerprint, as the configuration expects.
"""
import os
import secrets
import shutil
import signal
import socket
import subprocess
import uuid

import rig
import stand_ins

SERVER_NAME = "www.borrowed-site.example"
HY2_NAME = "relay.example"
REALITY_PORT = 8443
HY2_PORT = 8444
EGRESS = {"reality": "127.0.0.41", "hy2": "127.0.0.42"}
TESTCERT = os.path.join(rig.REPO, "tests", "support", "tools", "testcert")


def go_program():
    found = shutil.which("go") or "/usr/local/go/bin/go"
    if not os.path.exists(found):
        raise RuntimeError("the go command is needed to build tests/support/tools/testcert")
    return found


def make_certificate(folder, name):
    """A self-signed certificate and key in folder; returns the certificate's SHA-256 in hex."""
    program = os.path.join(folder, "testcert")
    env = dict(os.environ, GOTOOLCHAIN="local", CGO_ENABLED="0")
    subprocess.run([go_program(), "build", "-o", program, "."], cwd=TESTCERT, env=env, check=True, timeout=180)
    done = subprocess.run([program, "-name", name, "-cert", os.path.join(folder, "cert.pem"),
                           "-key", os.path.join(folder, "key.pem")], capture_output=True, text=True, check=True)
    return done.stdout.strip()


def reality_keys(core):
    done = subprocess.run([os.path.join(core, "mihomo"), "generate", "reality-keypair"], capture_output=True,
                          text=True, check=True, timeout=10)
    return dict(line.split(": ", 1) for line in done.stdout.splitlines() if ": " in line)


class RelayServer:
    def __init__(self, machine):
        self.machine = machine
        self.home = os.path.join(machine.sandbox.root, "relay")
        os.makedirs(self.home)
        self.fingerprint = make_certificate(self.home, HY2_NAME)
        keys = reality_keys(machine.core)
        self.private_key, self.public_key = keys["PrivateKey"], keys["PublicKey"]
        self.uuid = str(uuid.uuid4())
        self.short_id = secrets.token_hex(8)
        self.password = secrets.token_urlsafe(12)
        self.borrowed_site = stand_ins.TlsSite(machine.loop, "borrowed", (rig.RELAY_BORROWED_SITE, 443),
                                               os.path.join(self.home, "cert.pem"), os.path.join(self.home, "key.pem"))
        self.egress = {protocol: rig.CountingProxy("relay-" + protocol, "socks5", address, machine.sandbox.root,
                                                   machine.proxies_hosts, bind=rig.RELAY)
                       for protocol, address in EGRESS.items()}
        with open(os.path.join(self.home, "config.yaml"), "w") as f:
            f.write(self._config())
        self.process = None
        self.start()

    def _config(self):
        return """log-level: info
allow-lan: true
listeners:
  - name: reality-in
    type: vless
    listen: {relay}
    port: {reality_port}
    proxy: out-reality
    users:
      - username: user
        uuid: {uuid}
        flow: xtls-rprx-vision
    reality-config:
      dest: {site}:443
      private-key: {private_key}
      short-id: [{short_id}]
      server-names: [{server_name}]
  - name: hy2-in
    type: hysteria2
    listen: {relay}
    port: {hy2_port}
    proxy: out-hy2
    users:
      user: {password}
    certificate: cert.pem
    private-key: key.pem
proxies:
  - {{name: out-reality, type: socks5, server: {out_reality}, port: 1080, udp: true}}
  - {{name: out-hy2, type: socks5, server: {out_hy2}, port: 1080, udp: true}}
rules:
  - MATCH,DIRECT
""".format(relay=rig.RELAY, reality_port=REALITY_PORT, hy2_port=HY2_PORT, uuid=self.uuid, site=rig.RELAY_BORROWED_SITE,
           private_key=self.private_key, short_id=self.short_id, server_name=SERVER_NAME, password=self.password,
           out_reality=EGRESS["reality"], out_hy2=EGRESS["hy2"])

    def profile_fields(self):
        """The relay's part of a dedicated-relay profile."""
        return {
            "relay_mode": "dedicated_vps",
            "server_ip": rig.RELAY,
            "reality": {"port": REALITY_PORT, "uuid": self.uuid, "public_key": self.public_key,
                        "short_id": self.short_id, "sni": SERVER_NAME, "flow": "xtls-rprx-vision"},
            "hysteria2": {"port": HY2_PORT, "password": self.password, "sni": HY2_NAME,
                          "sha256_pin": self.fingerprint},
        }

    def start(self):
        log = open(os.path.join(self.home, "server.log"), "a")
        self.process = subprocess.Popen([os.path.join(self.machine.core, "mihomo"), "-d", self.home, "-f",
                                         os.path.join(self.home, "config.yaml")], stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True, preexec_fn=rig.die_with_parent)
        log.close()
        if not rig.wait_until(lambda: _accepts(rig.RELAY, REALITY_PORT), 10):
            raise RuntimeError("the relay server did not listen:\n" + self.log())

    def kill(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=5)

    def log(self):
        with open(os.path.join(self.home, "server.log"), errors="replace") as f:
            return f.read()

    def events(self, protocol):
        return self.egress[protocol].events()

    def close(self):
        self.kill()
        for proxy in self.egress.values():
            proxy.kill()


def _accepts(host, port):
    try:
        with socket.create_connection((host, port), timeout=0.2):
            return True
    except OSError:
        return False
