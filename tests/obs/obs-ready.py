#!/usr/bin/env python3
"""Answers whether OBS's WebSocket server is ready: exit status 0 once a client can connect and
identify with the password (obs-websocket 5, subprotocol obswebsocket.json), 1 otherwise.

    obs-ready.py --port 4455 --password X
"""
import argparse
import base64
import hashlib
import json
import os
import socket
import struct
import sys


def recv_exact(sock, n, buf):
    while len(buf) < n:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        buf += chunk
    return buf[:n], buf[n:]


def recv_message(sock, buf):
    head, buf = recv_exact(sock, 2, buf)
    op, n = head[0] & 0x0F, head[1] & 0x7F
    if n == 126:
        ext, buf = recv_exact(sock, 2, buf)
        n = struct.unpack("!H", ext)[0]
    elif n == 127:
        ext, buf = recv_exact(sock, 8, buf)
        n = struct.unpack("!Q", ext)[0]
    payload, buf = recv_exact(sock, n, buf)
    if op == 0x8:
        raise ConnectionError("closed by OBS: %r" % payload)
    return json.loads(payload.decode()), buf


def send_message(sock, message):
    payload = json.dumps(message).encode()
    mask = os.urandom(4)
    n = len(payload)
    head = bytes([0x81, 0x80 | n]) if n < 126 else bytes([0x81, 0x80 | 126]) + struct.pack("!H", n)
    sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def ready(port, password):
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                  "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n").encode())
    buf = b""
    while b"\r\n\r\n" not in buf:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed during the handshake")
        buf += chunk
    head, buf = buf.split(b"\r\n\r\n", 1)
    if b" 101 " not in head.split(b"\r\n")[0]:
        raise ConnectionError("no WebSocket upgrade")
    hello, buf = recv_message(sock, buf)
    identify = {"rpcVersion": 1}
    auth = hello["d"].get("authentication")
    if auth:
        secret = base64.b64encode(hashlib.sha256((password + auth["salt"]).encode()).digest()).decode()
        identify["authentication"] = base64.b64encode(hashlib.sha256((secret + auth["challenge"]).encode()).digest()).decode()
    send_message(sock, {"op": 1, "d": identify})
    identified, buf = recv_message(sock, buf)
    sock.close()
    return identified.get("op") == 2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=4455)
    parser.add_argument("--password", default="")
    args = parser.parse_args()
    try:
        return 0 if ready(args.port, args.password) else 1
    except (OSError, ConnectionError, ValueError, KeyError):
        return 1


if __name__ == "__main__":
    sys.exit(main())
