# SPDX-License-Identifier: MIT
"""The Python wrapper against a one-shot peer on the sandbox's service port:
how texts and integers become bytes on the wire, which arguments are refused
before anything is sent, and how results read. PYTHONPATH names the
package's folder (python/), ROVUZOZIVOZE_VERSION the
project's version:

    ROVUZOZIVOZE_LIBRARY=.../librovuzozivoze.so.1 PYTHONPATH=python ROVUZOZIVOZE_VERSION=1.0.0 \
        scripts/in-sandbox --service-port 47001 -- python3 tests/python/wrapper_test.py
"""

import os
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


class Listener:
    """Listens on the service port, counts the connections and closes each
    at once (so that a call that sends fails fast instead of waiting for a
    reply): a call that sent has been counted by the time it returns."""

    def __init__(self):
        self.connections = 0
        self._socket = socket.create_server(("127.0.0.1", PORT))
        self._socket.settimeout(0.05)
        self._open = True
        self._thread = threading.Thread(target=self._serve)
        self._thread.start()

    def _serve(self):
        while self._open:
            try:
                connection, _ = self._socket.accept()
            except socket.timeout:
                continue
            self.connections += 1
            connection.close()

    def close(self):
        self._open = False
        self._thread.join(10)
        self._socket.close()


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


class IntegersOnTheWire(unittest.TestCase):
    def test_the_ends_of_the_int_range_go_as_they_are(self):
        peer = Peer(reply(2, 0))
        self.assertTrue(rovuzozivoze.Library().test_send(2**31 - 1, -2**31, 0, -1, host="127.0.0.1"))
        self.assertEqual(peer.finish(), struct.pack(">IHiiii", 2, 16, 2**31 - 1, -2**31, 0, -1))

    def test_the_bytes_keep_their_low_8_bits_over_the_whole_int_range(self):
        peer = Peer(reply(1, 6))
        outcome = rovuzozivoze.Library().remote_request(6, host="127.0.0.1", byte1=2**31 - 1, byte2=-2**31)
        body = remote_body(6, (b"", b"", b""), 0xFF, 0x00)
        self.assertEqual(peer.finish(), struct.pack(">IH", 1, len(body)) + body)
        self.assertEqual(outcome.value, 6)


class RefusedBeforeSending(unittest.TestCase):
    """Arguments the C functions would change on the way (an int cut to its
    low 32 bits, a text ended at its first zero byte): refused, naming the
    argument, and nothing reaches the service."""

    CASES = [
        # (argument named, exception, the call)
        ("value4", ValueError, lambda lib: lib.test_send(1, 2, 3, 2**40)),
        ("value1", ValueError, lambda lib: lib.test_send(2**31, 0, 0, 0)),
        ("value2", ValueError, lambda lib: lib.test_send(0, -2**31 - 1, 0, 0)),
        ("value3", TypeError, lambda lib: lib.test_send(0, 0, 1.5, 0)),
        ("host", ValueError, lambda lib: lib.test_send(1, 2, 3, 4, host=b"127.0.0.1\x00")),
        ("selector", ValueError, lambda lib: lib.remote_request(2**32 + 3)),
        ("byte1", ValueError, lambda lib: lib.remote_request(3, byte1=2**31)),
        ("byte2", ValueError, lambda lib: lib.remote_request(3, byte2=-2**31 - 1)),
        ("text1", ValueError, lambda lib: lib.remote_request(3, text1=b"a\x00b")),
        ("text2", ValueError, lambda lib: lib.remote_request(3, text2="a\x00")),
        ("text3", ValueError, lambda lib: lib.remote_request(3, text3="\x00")),
        ("host", ValueError, lambda lib: lib.remote_request(3, host="127.0.0.1\x00other")),
        ("text1", TypeError, lambda lib: lib.remote_request(3, text1=7)),
    ]

    def test_each_bad_argument_is_named_and_nothing_is_sent(self):
        lib = rovuzozivoze.Library()
        for name, error, call in self.CASES:
            with self.subTest(argument=name, error=error.__name__):
                listener = Listener()
                try:
                    with self.assertRaises(error) as raised:
                        call(lib)
                    self.assertTrue(str(raised.exception).startswith(name + " "), str(raised.exception))
                    self.assertEqual(listener.connections, 0, "the call reached the service")
                finally:
                    listener.close()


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


class Version(unittest.TestCase):
    def test_the_wrapper_carries_the_projects_version(self):
        self.assertEqual(rovuzozivoze.__version__, os.environ["ROVUZOZIVOZE_VERSION"])
        self.assertIn("__version__", rovuzozivoze.__all__)


class Documentation(unittest.TestCase):
    def test_every_public_name_has_a_docstring(self):
        lib = rovuzozivoze.Library
        for thing in (rovuzozivoze, lib, lib.remote_request, lib.test_send, rovuzozivoze.RemoteOutcome,
                      rovuzozivoze.Failure):
            self.assertTrue((thing.__doc__ or "").strip(), thing)


if __name__ == "__main__":
    unittest.main()
