# SPDX-License-Identifier: MIT
"""The Python wrapper against a one-shot peer on the sandbox's service port:
how texts become bytes on the wire, and how results read.

    ROVUZOZIVOZE_LIBRARY=.../librovuzozivoze.so.1 PYTHONPATH=examples/python \
        scripts/in-sandbox --service-port 47001 -- python3 tests/python/wrapper_test.py
"""

import socket
import struct
import threading
import unittest

import rovuzozivoze

PORT = 47001


class Peer:
    """Accepts one connection, keeps the request frame, answers `reply`."""

    def __init__(self, reply: bytes):
        self.frame = b""
        self._listener = socket.create_server(("127.0.0.1", PORT))
        self._thread = threading.Thread(target=self._serve, args=(reply,))
        self._thread.start()

    def _serve(self, reply: bytes):
        connection, _ = self._listener.accept()
        with connection:
            header = b""
            while len(header) < 6:
                header += connection.recv(6 - len(header))
            body_length = struct.unpack(">H", header[4:6])[0]
            body = b""
            while len(body) < body_length:
                body += connection.recv(body_length - len(body))
            self.frame = header + body
            connection.sendall(reply)

    def finish(self) -> bytes:
        self._thread.join(10)
        self._listener.close()
        return self.frame


def reply(kind: int, value: int) -> bytes:
    return struct.pack(">IHi", kind, 4, value)


def remote_body(selector: int, texts, byte1: int, byte2: int) -> bytes:
    body = struct.pack(">i", selector)
    for text in texts:
        body += struct.pack(">H", len(text)) + text
    return body + bytes([byte1 & 0xFF, byte2 & 0xFF])


class TextsOnTheWire(unittest.TestCase):
    CASES = [
        # (encoding, text1, text2, text3, the three texts as sent)
        ("utf-8", "é", b"\xe9", None, (b"\xc3\xa9", b"\xe9", b"")),
        ("latin-1", "é", "ab", b"\xc3\xa9", (b"\xe9", b"ab", b"\xc3\xa9")),
        ("utf-8", "", "", "€", (b"", b"", b"\xe2\x82\xac")),
    ]

    def test_str_is_encoded_as_asked_and_bytes_go_as_they_are(self):
        for encoding, text1, text2, text3, sent in self.CASES:
            with self.subTest(encoding=encoding, text1=text1, text2=text2, text3=text3):
                peer = Peer(reply(1, 77))
                lib = rovuzozivoze.Library(encoding=encoding)
                outcome = lib.remote_request(4, text1=text1, text2=text2, text3=text3, host="127.0.0.1",
                                             byte1=257, byte2=-1)
                body = remote_body(4, sent, 257, -1)
                self.assertEqual(peer.finish(), struct.pack(">IH", 1, len(body)) + body)
                self.assertTrue(outcome.ok)
                self.assertEqual(outcome.value, 77)

    def test_a_host_given_as_bytes(self):
        peer = Peer(reply(2, 0))
        self.assertTrue(rovuzozivoze.Library().test_send(1, 2, 3, -1, host=b"127.0.0.1"))
        self.assertEqual(peer.finish(), struct.pack(">IHiiii", 2, 16, 1, 2, 3, -1))


class Results(unittest.TestCase):
    def test_failure_codes_and_answers(self):
        lib = rovuzozivoze.Library()
        refused = lib.remote_request(9)
        self.assertIs(refused.failure, rovuzozivoze.Failure.BAD_SELECTOR)
        self.assertFalse(refused.ok)
        with self.assertRaises(ValueError):
            refused.value
        # Nobody listens: the request fails.
        self.assertIs(lib.remote_request(1, host="127.0.0.1").failure, rovuzozivoze.Failure.REQUEST_FAILED)
        self.assertFalse(lib.test_send(0, 0, 0, 0, host=None))

    def test_refused_test_send(self):
        peer = Peer(reply(2, 1))
        self.assertFalse(rovuzozivoze.Library().test_send(1, 2, 3, 4))
        peer.finish()


class Documentation(unittest.TestCase):
    def test_every_public_name_has_a_docstring(self):
        lib = rovuzozivoze.Library
        for thing in (rovuzozivoze, lib, lib.remote_request, lib.test_send, rovuzozivoze.RemoteOutcome,
                      rovuzozivoze.Failure):
            self.assertTrue((thing.__doc__ or "").strip(), thing)


if __name__ == "__main__":
    unittest.main()
