"""Loopback stand-ins for the world outside the machine, run on one background event loop.

- Site: a small HTTP server that answers who it is and who it sees (the peer address), and also
  speaks the outside services the check-up and the environment guard ask (IPv4/IPv6 echo, the AI
  service's trace, two geolocation services), and serves the files a test gives it (a release
  listing and its archives, say). Every request is recorded.
- UdpCatcher: records every datagram that reaches an address (QUIC would arrive here).
- Resolver: a DNS server that records every query and answers "no such name", standing in for
  the machine's own resolver or a public one.
- Listener: accepts TCP connections and records who came, nothing else (a DNS-over-HTTPS
  server's address, say).
- TlsSite: completes TLS 1.3 handshakes with a given certificate and records who came (the site
  whose handshake a REALITY relay server borrows).
"""
import asyncio
import json
import socket
import ssl
import struct
import threading


class Recorder:
    """What a stand-in saw, safe to read from the test's thread."""

    def __init__(self):
        self._lock = threading.Lock()
        self._seen = []

    def add(self, entry):
        with self._lock:
            self._seen.append(entry)

    def seen(self):
        with self._lock:
            return list(self._seen)

    def clear(self):
        with self._lock:
            self._seen.clear()


class Loop:
    """An event loop on a daemon thread; stand-ins are started on it from the test's thread."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()

    def run(self, coroutine, seconds=10):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(seconds)


def _address_text(host, port):
    return "[%s]:%d" % (host, port) if ":" in host else "%s:%d" % (host, port)


class Site(Recorder):
    """HTTP on each (address, port), or HTTPS with a (certificate, key); one request per connection."""

    def __init__(self, loop, name, endpoints, trace_loc="US", time_zone="America/Los_Angeles", tls=None):
        super().__init__()
        self.name = name
        # {path: (content type, bytes)} served as they are, before any other answer.
        self.files = {}
        self.trace_loc = trace_loc
        self.time_zone = time_zone
        context = None
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
        self.servers = [loop.run(asyncio.start_server(self._serve, host, port, ssl=context, reuse_address=True))
                        for host, port in endpoints]

    async def _serve(self, reader, writer):
        peer = writer.get_extra_info("peername")[0]
        local = writer.get_extra_info("sockname")
        try:
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError, OSError):
            self.add({"peer": peer, "local": _address_text(*local[:2]), "request": None})
            writer.close()
            return
        lines = head.decode("latin-1").split("\r\n")
        words = lines[0].split(" ")
        path = words[1] if len(words) > 1 else ""
        host = next((line.split(":", 1)[1].strip() for line in lines[1:] if line.lower().startswith("host:")), None)
        self.add({"peer": peer, "local": _address_text(*local[:2]), "request": path, "host": host})
        status, content_type, body = self._answer(path, peer)
        writer.write(("HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" %
                      (status, content_type, len(body))).encode() + body)
        try:
            await writer.drain()
        except OSError:
            pass
        writer.close()

    def _answer(self, path, peer):
        route = path.split("?", 1)[0]
        if route in self.files:
            content_type, body = self.files[route]
            return "200 OK", content_type, body
        if route.endswith("/ipv4"):
            return "200 OK", "application/json", json.dumps({"ip": peer}).encode()
        if route.endswith("/ipv6"):
            # The IPv6 echo is reachable only over IPv6.
            if ":" not in peer:
                return "404 Not Found", "text/plain", b"IPv4 peer"
            return "200 OK", "application/json", json.dumps({"ip": peer}).encode()
        if route.endswith("/cdn-cgi/trace"):
            text = "fl=1\nh=%s\nip=%s\nloc=%s\ncolo=LAX\n" % (self.name, peer, self.trace_loc)
            return "200 OK", "text/plain", text.encode()
        if "/geo1/" in route:
            return "200 OK", "application/json", json.dumps(
                {"success": True, "timezone": {"id": self.time_zone}}).encode()
        if "/geo2/" in route:
            return "200 OK", "application/json", json.dumps(
                {"status": "success", "timezone": self.time_zone}).encode()
        return "200 OK", "application/json", json.dumps({"server": self.name, "peer": peer}).encode()

    def peers(self):
        return [entry["peer"] for entry in self.seen()]


class UdpCatcher(Recorder):
    """Records each datagram and answers it with the catcher's name."""

    def __init__(self, loop, name, endpoints):
        super().__init__()
        self.name = name
        catcher = self

        class Protocol(asyncio.DatagramProtocol):
            def connection_made(self, transport):
                self.transport = transport

            def datagram_received(self, data, sender):
                catcher.add({"peer": sender[0], "size": len(data)})
                self.transport.sendto(catcher.name.encode(), sender)

        self.transports = [loop.run(loop.loop.create_datagram_endpoint(Protocol, local_addr=endpoint))[0]
                           for endpoint in endpoints]

    def peers(self):
        return [entry["peer"] for entry in self.seen()]


def _question(message):
    """(name, type) of a DNS query's first question."""
    labels, offset = [], 12
    while message[offset]:
        size = message[offset]
        labels.append(message[offset + 1:offset + 1 + size].decode(errors="replace"))
        offset += 1 + size
    qtype = struct.unpack("!H", message[offset + 1:offset + 3])[0]
    return ".".join(labels).lower(), qtype, offset + 5


def _no_such_name(message, question_end):
    flags = 0x8183 | (message[2] & 0x01) << 8  # answer, recursion available, NXDOMAIN; keep RD
    return message[:2] + struct.pack("!HHHHH", flags, 1, 0, 0, 0) + message[12:question_end]


class Resolver(Recorder):
    """DNS over UDP and TCP on port 53 of an address: records each query, answers NXDOMAIN."""

    def __init__(self, loop, name, address):
        super().__init__()
        self.name = name
        resolver = self

        class Protocol(asyncio.DatagramProtocol):
            def connection_made(self, transport):
                self.transport = transport

            def datagram_received(self, data, sender):
                answer = resolver._query(data, sender[0], "udp")
                if answer:
                    self.transport.sendto(answer, sender)

        self.udp = loop.run(loop.loop.create_datagram_endpoint(Protocol, local_addr=(address, 53)))[0]
        self.tcp = loop.run(asyncio.start_server(self._serve_tcp, address, 53, reuse_address=True))

    def _query(self, data, peer, transport):
        try:
            name, qtype, end = _question(data)
        except (IndexError, struct.error):
            return None
        self.add({"name": name, "type": qtype, "peer": peer, "transport": transport})
        return _no_such_name(data, end)

    async def _serve_tcp(self, reader, writer):
        try:
            size = struct.unpack("!H", await asyncio.wait_for(reader.readexactly(2), 10))[0]
            answer = self._query(await reader.readexactly(size), writer.get_extra_info("peername")[0], "tcp")
            if answer:
                writer.write(struct.pack("!H", len(answer)) + answer)
                await writer.drain()
        except (asyncio.IncompleteReadError, asyncio.TimeoutError, OSError):
            pass
        writer.close()

    def names(self):
        return [entry["name"] for entry in self.seen()]


class Listener(Recorder):
    """Accepts TCP connections on (address, port), records the peer, and closes."""

    def __init__(self, loop, name, endpoints):
        super().__init__()
        self.name = name
        self.servers = [loop.run(asyncio.start_server(self._serve, host, port, reuse_address=True))
                        for host, port in endpoints]

    async def _serve(self, reader, writer):
        local = writer.get_extra_info("sockname")
        self.add({"peer": writer.get_extra_info("peername")[0], "local": _address_text(*local[:2])})
        writer.close()

    def peers(self):
        return [entry["peer"] for entry in self.seen()]


class TlsSite(Recorder):
    def __init__(self, loop, name, endpoint, certificate, key):
        super().__init__()
        self.name = name
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_3
        context.load_cert_chain(certificate, key)
        self.server = loop.run(asyncio.start_server(self._serve, endpoint[0], endpoint[1], ssl=context,
                                                    ssl_handshake_timeout=10, reuse_address=True))

    async def _serve(self, reader, writer):
        self.add({"peer": writer.get_extra_info("peername")[0]})
        try:
            await asyncio.wait_for(reader.read(1), 10)
        except (OSError, asyncio.TimeoutError):
            pass
        writer.close()


def free_port(host="127.0.0.1"):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]
