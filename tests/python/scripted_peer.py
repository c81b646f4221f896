# SPDX-License-Identifier: MIT
"""A scripted stand-in for the service, for the Python tests: it listens on
the sandbox's service port, keeps every request frame it reads, and treats
each connection as its `action` says."""

import socket
import struct
import threading
import time

PORT = 47001

# What the peer does with each connection.
DROP = "drop"        # close at once, reading nothing (a call that sends fails fast)
CLOSE = "close"      # read the request, then close without a reply
SILENT = "silent"    # read the request, then wait until the client closes


def reply(kind: int, value: int, body_length: int = 4) -> bytes:
    """A reply frame; a body_length other than 4 makes a malformed one."""
    body = struct.pack(">i", value) + b"\0" * max(0, body_length - 4)
    return struct.pack(">IH", kind, body_length) + body[:body_length]


def frame(kind: int, body: bytes) -> bytes:
    return struct.pack(">IH", kind, len(body)) + body


def remote_body(selector: int, texts, byte1: int, byte2: int) -> bytes:
    body = struct.pack(">i", selector)
    for text in texts:
        body += struct.pack(">H", len(text)) + text
    return body + bytes([byte1, byte2])


class Peer:
    """Peer(action, host="127.0.0.1", hold=10.0): action is DROP, CLOSE,
    SILENT, or the bytes to answer once the request is read; hold is how
    long a connection may stay idle before the peer gives up on it. Use it
    in a with block.

    connections: how many connections it accepted; frames: the request
    frames it read; requested: set once a request frame was read; closed:
    set once the client closed a SILENT connection (closed_at: when, by
    time.monotonic())."""

    def __init__(self, action, host: str = "127.0.0.1", hold: float = 10.0):
        self.action = action
        self.hold = hold
        self.connections = 0
        self.frames = []
        self.requested = threading.Event()
        self.closed = threading.Event()
        self.closed_at = None
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self._listener = socket.create_server((host, PORT), family=family)
        self._listener.settimeout(0.05)
        self._open = True
        self._threads = []
        self._thread = threading.Thread(target=self._accept)
        self._thread.start()

    def __enter__(self) -> "Peer":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def stop(self) -> None:
        self._open = False
        self._thread.join(10)
        for thread in self._threads:
            thread.join(10)
        self._listener.close()

    def _accept(self) -> None:
        while self._open:
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            self.connections += 1
            if self.action == DROP:
                connection.close()
                continue
            thread = threading.Thread(target=self._serve, args=(connection,))
            self._threads.append(thread)
            thread.start()

    def _serve(self, connection: socket.socket) -> None:
        with connection:
            connection.settimeout(self.hold)
            request = self._read(connection, 6)
            if len(request) == 6:
                request += self._read(connection, struct.unpack(">H", request[4:6])[0])
            self.frames.append(request)
            self.requested.set()
            if isinstance(self.action, bytes):
                connection.sendall(self.action)
            elif self.action == SILENT:
                try:
                    while connection.recv(4096):
                        pass
                except OSError:
                    pass  # a reset is a close too
                self.closed_at = time.monotonic()
                self.closed.set()

    @staticmethod
    def _read(connection: socket.socket, count: int) -> bytes:
        data = b""
        while len(data) < count:
            piece = connection.recv(count - len(data))
            if not piece:
                break
            data += piece
        return data
