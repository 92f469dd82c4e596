"""Clients of the proxy core's mixed port, as a browser or a tool that follows the system proxy
would use it: an absolute-URI HTTP request, an HTTP CONNECT tunnel and a SOCKS5 connection, all
asking by name (the client never resolves the name itself), the same tunnels asked for an address
(a client that resolved the name itself), and a SOCKS5 UDP association.

Each TCP client sends one GET through the path and returns a Reply: the stand-in's JSON answer
(who it is, whom it saw) or why there was none.
"""
import json
import socket
import ssl
import struct

MIXED = ("127.0.0.1", 17890)
LIMIT = 5.0


class Reply:
    def __init__(self, status=None, body=None, error=None):
        self.status = status
        self.body = body
        self.error = error

    @property
    def server(self):
        return self.body.get("server") if isinstance(self.body, dict) else None

    @property
    def peer(self):
        return self.body.get("peer") if isinstance(self.body, dict) else None

    def __repr__(self):
        return "Reply(status=%r, body=%r, error=%r)" % (self.status, self.body, self.error)


def _read_response(sock):
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    if not head:
        return Reply(error="connection closed without an answer")
    words = head.split(b"\r\n", 1)[0].split(b" ")
    status = int(words[1]) if len(words) > 1 and words[1].isdigit() else None
    try:
        parsed = json.loads(body)
    except ValueError:
        parsed = body.decode(errors="replace")
    return Reply(status, parsed)


def _get(sock, host):
    sock.sendall(("GET /who HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % host).encode())
    return _read_response(sock)


def _connect_mixed():
    return socket.create_connection(MIXED, timeout=LIMIT)


def http_absolute(host, port=80):
    try:
        with _connect_mixed() as sock:
            sock.sendall(("GET http://%s:%d/who HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" %
                          (host, port, host)).encode())
            return _read_response(sock)
    except OSError as error:
        return Reply(error=str(error))


def open_tunnel(host, port=443):
    """A socket tunnelled to host:port by HTTP CONNECT, before anything is sent through it."""
    sock = _connect_mixed()
    try:
        sock.sendall(("CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (host, port, host, port)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(1)
            if not chunk:
                raise OSError("tunnel closed before its answer")
            head += chunk
        if head.split(b" ", 2)[1] != b"200":
            raise OSError("CONNECT refused: %s" % head.split(b"\r\n")[0].decode())
        return sock
    except BaseException:
        sock.close()
        raise


def get_through(sock, host):
    """One GET through an open tunnel."""
    try:
        with sock:
            return _get(sock, host)
    except OSError as error:
        return Reply(error=str(error))


def http_connect(host, port=443):
    try:
        return get_through(open_tunnel(host, port), host)
    except OSError as error:
        return Reply(error=str(error))


def _socks5_address(host):
    try:
        return b"\x01" + socket.inet_aton(host)
    except OSError:
        pass
    try:
        return b"\x04" + socket.inet_pton(socket.AF_INET6, host)
    except OSError:
        return b"\x03" + bytes([len(host)]) + host.encode()


def _receive(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise OSError("SOCKS5 reply cut short")
        data += chunk
    return data


def _socks5_request(sock, command, host, port):
    sock.sendall(b"\x05\x01\x00")
    if _receive(sock, 2) != b"\x05\x00":
        raise OSError("SOCKS5 greeting refused")
    sock.sendall(b"\x05" + bytes([command]) + b"\x00" + _socks5_address(host) + struct.pack("!H", port))
    reply = _receive(sock, 4)
    if reply[1] != 0:
        raise OSError("SOCKS5 request failed with code %d" % reply[1])
    size = {1: 4, 4: 16}.get(reply[3]) or _receive(sock, 1)[0]
    return _receive(sock, size + 2)


def socks5(host, port=443):
    try:
        with _connect_mixed() as sock:
            _socks5_request(sock, 1, host, port)
            return _get(sock, host)
    except OSError as error:
        return Reply(error=str(error))


def by_address(client, address, port, name=None, tls=False):
    """A tunnel ("http-connect" or "socks5") asked for the address; the request then names `name`
    as its HTTP Host and, over TLS, as its SNI, or only the address when there is no name."""
    try:
        if client == "http-connect":
            sock = open_tunnel(address, port)
        else:
            sock = _connect_mixed()
            try:
                _socks5_request(sock, 1, address, port)
            except BaseException:
                sock.close()
                raise
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            sock = context.wrap_socket(sock, server_hostname=name)
        with sock:
            return _get(sock, name or address)
    except OSError as error:
        return Reply(error=str(error))


CLIENTS = {"http-absolute": http_absolute, "http-connect": http_connect, "socks5": socks5}


def udp_via_socks5(host, port, payload=b"quic-initial", wait=1.0):
    """Sends one datagram to host:port through the mixed port's UDP association. Returns the
    answer's payload, or None when nothing came back within `wait` seconds."""
    with _connect_mixed() as control:
        bound = _socks5_request(control, 3, "0.0.0.0", 0)
        relay = (socket.inet_ntoa(bound[:4]), struct.unpack("!H", bound[4:6])[0])
        if relay[0] == "0.0.0.0":
            relay = (MIXED[0], relay[1])
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.settimeout(wait)
            udp.sendto(b"\x00\x00\x00" + _socks5_address(host) + struct.pack("!H", port) + payload, relay)
            try:
                answer, _ = udp.recvfrom(65536)
            except socket.timeout:
                return None
            return answer[10:] if answer[3] == 1 else answer
