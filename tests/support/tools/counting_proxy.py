"""A counting proxy for the leak tests: SOCKS5 or HTTP (CONNECT and absolute-URI requests).

It forwards every request to its target and writes one JSON line per event to its log, so a test
can tell exactly which connections passed through it, from where, to what and with how many bytes:

  {"proxy": NAME, "event": "open", "client": "127.0.0.1:40312", "kind": "connect",
   "target": "claude.ai:80"}
  {"proxy": NAME, "event": "close", ..., "up": 120, "down": 310}
  {"proxy": NAME, "event": "refused", ..., "reason": "unresolved"}

kind is "connect" (SOCKS5 CONNECT or HTTP CONNECT), "http" (an absolute-URI request),
"udp-associate" (SOCKS5 UDP relay; each datagram it forwards is logged as a "datagram" event with
the address it came from) or "garbage" (a client that spoke no proxy protocol, such as a probe of
the other protocol). A client that closes before its first byte is not logged at all. target is
written as the client asked: a name stays a name.

Outgoing connections leave from --bind, so whoever it connects to sees that address as the peer
(the proxy's "egress address"). Names are resolved only from --hosts (the proxy's own resolver
abroad), never through this machine's resolver, so the tests' resolver stand-in sees only the
lookups of the machine itself.

  counting_proxy.py --name isp --protocol socks5 --listen 127.0.0.22:1080 --bind 127.0.0.22
                    --hosts FILE --log FILE [--auth USER:PASSWORD]
"""
import argparse
import asyncio
import base64
import ipaddress
import json
import os
import signal
import socket
import struct
import sys

CONNECT_LIMIT = 5.0
HEAD_LIMIT = 10.0


class Log:
    def __init__(self, path, name):
        self.file = open(path, "a", buffering=1)
        self.name = name

    def write(self, event, **fields):
        self.file.write(json.dumps(dict({"proxy": self.name, "event": event}, **fields)) + "\n")


def read_hosts(path):
    names = {}
    if not path:
        return names
    with open(path) as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            for name in fields[1:]:
                names.setdefault(name.lower(), fields[0])
    return names


def peer_text(writer):
    host, port = writer.get_extra_info("peername")[:2]
    return "[%s]:%d" % (host, port) if ":" in host else "%s:%d" % (host, port)


def target_text(host, port):
    return "[%s]:%d" % (host, port) if ":" in host else "%s:%d" % (host, port)


class Proxy:
    def __init__(self, args):
        self.args = args
        self.log = Log(args.log, args.name)
        self.hosts = read_hosts(args.hosts)
        self.auth = args.auth.split(":", 1) if args.auth else None
        self.running = set()

    def address_of(self, host):
        try:
            ipaddress.ip_address(host)
            return host
        except ValueError:
            return self.hosts.get(host.lower().rstrip("."))

    async def open_target(self, host, port):
        """(reader, writer) to the target, or the reason it could not be reached."""
        address = self.address_of(host)
        if address is None:
            return "unresolved"
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        bind = self.args.bind if family == socket.AF_INET else None
        try:
            return await asyncio.wait_for(
                asyncio.open_connection(address, port, family=family,
                                        local_addr=(bind, 0) if bind else None), CONNECT_LIMIT)
        except (OSError, asyncio.TimeoutError) as error:
            return "unreachable: %s" % (error.strerror or type(error).__name__)

    async def relay(self, client, server, fields, first_up=b""):
        """Copies both ways until either side ends; logs the byte counts."""
        counts = {"up": len(first_up), "down": 0}
        if first_up:
            server[1].write(first_up)

        async def pump(reader, writer, key):
            try:
                while True:
                    data = await reader.read(65536)
                    if not data:
                        break
                    counts[key] += len(data)
                    writer.write(data)
                    await writer.drain()
            except (OSError, asyncio.CancelledError):
                pass
            finally:
                try:
                    if writer.can_write_eof():
                        writer.write_eof()
                except OSError:
                    pass

        await asyncio.gather(pump(client[0], server[1], "up"), pump(server[0], client[1], "down"))
        for writer in (client[1], server[1]):
            writer.close()
        self.log.write("close", up=counts["up"], down=counts["down"], **fields)

    async def handle(self, reader, writer):
        # asyncio keeps only a weak reference to a connection's task once its transport is gone.
        task = asyncio.current_task()
        self.running.add(task)
        task.add_done_callback(self.running.discard)
        client = peer_text(writer)
        try:
            if self.args.protocol == "socks5":
                await self.socks5(reader, writer, client)
            else:
                await self.http(reader, writer, client)
        except (OSError, asyncio.IncompleteReadError, asyncio.TimeoutError, ValueError):
            writer.close()

    async def socks5(self, reader, writer, client):
        head = await asyncio.wait_for(reader.readexactly(2), HEAD_LIMIT)
        if head[0] != 5:
            self.log.write("refused", client=client, kind="garbage", reason="not socks5")
            writer.close()
            return
        methods = await reader.readexactly(head[1])
        wanted = 2 if self.auth else 0
        if wanted not in methods:
            writer.write(b"\x05\xff")
            self.log.write("refused", client=client, kind="greeting", reason="no acceptable method")
            writer.close()
            return
        writer.write(bytes([5, wanted]))
        if self.auth and not await self.socks5_login(reader, writer, client):
            return
        version, command, _, address_type = await reader.readexactly(4)
        host = await self.socks5_address(reader, address_type)
        port = struct.unpack("!H", await reader.readexactly(2))[0]
        target = target_text(host, port)
        if command == 3:
            await self.udp_associate(reader, writer, client)
            return
        if command != 1:
            self.log.write("refused", client=client, kind="command-%d" % command, target=target,
                           reason="unsupported")
            writer.write(b"\x05\x07\x00\x01" + bytes(6))
            writer.close()
            return
        fields = {"client": client, "kind": "connect", "target": target}
        server = await self.open_target(host, port)
        if isinstance(server, str):
            self.log.write("refused", reason=server, **fields)
            writer.write(b"\x05\x04\x00\x01" + bytes(6))
            writer.close()
            return
        self.log.write("open", **fields)
        writer.write(b"\x05\x00\x00\x01" + socket.inet_aton(self.args.bind or "0.0.0.0") + bytes(2))
        await self.relay((reader, writer), server, fields)

    async def socks5_login(self, reader, writer, client):
        _, size = await reader.readexactly(2)
        user = (await reader.readexactly(size)).decode(errors="replace")
        size = (await reader.readexactly(1))[0]
        password = (await reader.readexactly(size)).decode(errors="replace")
        if [user, password] != self.auth:
            writer.write(b"\x01\x01")
            self.log.write("refused", client=client, kind="login", reason="bad credentials")
            writer.close()
            return False
        writer.write(b"\x01\x00")
        return True

    async def udp_associate(self, reader, writer, client):
        """Relays datagrams for as long as the client keeps the control connection open."""
        loop = asyncio.get_running_loop()
        local = self.args.bind or writer.get_extra_info("sockname")[0]
        transport, relay = await loop.create_datagram_endpoint(lambda: UdpRelay(self, client),
                                                               local_addr=(local, 0))
        address, port = transport.get_extra_info("sockname")[:2]
        fields = {"client": client, "kind": "udp-associate", "target": target_text(address, port)}
        self.log.write("open", **fields)
        writer.write(b"\x05\x00\x00\x01" + socket.inet_aton(address) + struct.pack("!H", port))
        try:
            while await reader.read(4096):
                pass
        except OSError:
            pass
        transport.close()
        writer.close()
        self.log.write("close", up=relay.counts["up"], down=relay.counts["down"], **fields)

    @staticmethod
    async def socks5_address(reader, address_type):
        if address_type == 1:
            return socket.inet_ntop(socket.AF_INET, await reader.readexactly(4))
        if address_type == 4:
            return socket.inet_ntop(socket.AF_INET6, await reader.readexactly(16))
        if address_type == 3:
            size = (await reader.readexactly(1))[0]
            return (await reader.readexactly(size)).decode(errors="replace")
        raise ValueError("address type %d" % address_type)

    async def http(self, reader, writer, client):
        try:
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), HEAD_LIMIT)
        except asyncio.LimitOverrunError:
            head = b""
        except asyncio.IncompleteReadError as partial:
            head = partial.partial
        if not head:
            # Closed before a byte: nothing passed, as a SOCKS5 client that never greets.
            writer.close()
            return
        lines = head.decode("latin-1").split("\r\n")
        words = lines[0].split(" ")
        if len(words) != 3 or not words[2].startswith("HTTP/"):
            self.log.write("refused", client=client, kind="garbage", reason="not http")
            writer.close()
            return
        method, uri, version = words
        headers = [line for line in lines[1:] if line]
        if self.auth and not self.http_login(headers):
            self.log.write("refused", client=client, kind="login", reason="bad credentials")
            writer.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n")
            writer.close()
            return
        if method == "CONNECT":
            host, port = split_host_port(uri, 443)
            fields = {"client": client, "kind": "connect", "target": target_text(host, port)}
            first_up = b""
        elif uri.startswith("http://"):
            authority, _, path = uri[len("http://"):].partition("/")
            host, port = split_host_port(authority, 80)
            fields = {"client": client, "kind": "http", "target": target_text(host, port)}
            kept = [h for h in headers if h.split(":", 1)[0].strip().lower() not in
                    ("proxy-authorization", "proxy-connection", "connection")]
            first_up = ("%s /%s %s\r\n" % (method, path, version) + "".join(h + "\r\n" for h in kept) +
                        "Connection: close\r\n\r\n").encode("latin-1")
        else:
            self.log.write("refused", client=client, kind="garbage", reason="origin-form request")
            writer.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            writer.close()
            return
        server = await self.open_target(host, port)
        if isinstance(server, str):
            self.log.write("refused", reason=server, **fields)
            writer.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            writer.close()
            return
        self.log.write("open", **fields)
        if method == "CONNECT":
            writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        await self.relay((reader, writer), server, fields, first_up)

    def http_login(self, headers):
        expected = "Basic " + base64.b64encode(":".join(self.auth).encode()).decode()
        for header in headers:
            name, _, value = header.partition(":")
            if name.strip().lower() == "proxy-authorization" and value.strip() == expected:
                return True
        return False


class UdpRelay(asyncio.DatagramProtocol):
    """One SOCKS5 UDP association: client datagrams out to their targets, answers back."""

    def __init__(self, proxy, client):
        self.proxy = proxy
        self.client = client
        self.client_address = None
        self.transport = None
        self.counts = {"up": 0, "down": 0}

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, sender):
        if self.client_address is None or sender == self.client_address:
            self.from_client(data, sender)
        else:
            self.counts["down"] += len(data)
            header = b"\x00\x00\x00\x01" + socket.inet_aton(sender[0]) + struct.pack("!H", sender[1])
            self.transport.sendto(header + data, self.client_address)

    def from_client(self, data, sender):
        try:
            host, port, payload = parse_udp_request(data)
        except (ValueError, IndexError, struct.error, OSError):
            return
        self.client_address = sender
        target = target_text(host, port)
        address = self.proxy.address_of(host)
        fields = {"client": self.client, "kind": "datagram", "target": target,
                  "source": target_text(sender[0], sender[1]), "size": len(payload)}
        if address is None or ":" in address:
            self.proxy.log.write("refused", reason="unresolved", **fields)
            return
        self.proxy.log.write("datagram", **fields)
        self.counts["up"] += len(payload)
        self.transport.sendto(payload, (address, port))


def parse_udp_request(data):
    if data[2] != 0:
        raise ValueError("fragments are not relayed")
    address_type = data[3]
    if address_type == 1:
        host, rest = socket.inet_ntop(socket.AF_INET, data[4:8]), data[8:]
    elif address_type == 4:
        host, rest = socket.inet_ntop(socket.AF_INET6, data[4:20]), data[20:]
    elif address_type == 3:
        size = data[4]
        host, rest = data[5:5 + size].decode(errors="replace"), data[5 + size:]
    else:
        raise ValueError("address type %d" % address_type)
    return host, struct.unpack("!H", rest[:2])[0], rest[2:]


def split_host_port(authority, default_port):
    if authority.startswith("["):
        host, _, rest = authority[1:].partition("]")
        return host, int(rest[1:]) if rest.startswith(":") else default_port
    host, colon, port = authority.rpartition(":")
    return (host, int(port)) if colon else (authority, default_port)


async def serve(args):
    proxy = Proxy(args)
    host, port = split_host_port(args.listen, 0)
    server = await asyncio.start_server(proxy.handle, host, port, reuse_address=True)
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, lambda: stop.done() or stop.set_result(None))
    if args.ready:
        os.write(args.ready, b"ready\n")
        os.close(args.ready)
    async with server:
        await stop


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--name", required=True)
    parser.add_argument("--protocol", choices=("socks5", "http"), required=True)
    parser.add_argument("--listen", required=True, help="ADDRESS:PORT")
    parser.add_argument("--bind", help="source address of outgoing connections")
    parser.add_argument("--hosts", help="hosts-format file: the only names this proxy resolves")
    parser.add_argument("--log", required=True)
    parser.add_argument("--auth", help="USER:PASSWORD the clients must give")
    parser.add_argument("--ready", type=int, help="file descriptor told 'ready' once listening")
    args = parser.parse_args()
    if args.ready:
        os.set_inheritable(args.ready, False)
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
