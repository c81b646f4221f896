# SPDX-License-Identifier: MIT
"""rovuzozivoze.Client (librovuzozivoze-ext) against a scripted peer on the
sandbox's service port: answers and frames on the wire, the exception of
each failure, limits, argument checks and CancelToken (the awaited calls:
client_async_test.py). Run as CTest does:

    ROVUZOZIVOZE_EXT_LIBRARY=.../librovuzozivoze-ext.so.1 PYTHONPATH=python ROVUZOZIVOZE_VERSION=1.0.0 \\
        scripts/in-sandbox --service-port 47001 -- python3 tests/python/client_test.py
"""

import concurrent.futures
import copy
import ctypes
import errno
import os
import pickle
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

import rovuzozivoze
from rovuzozivoze import Client, Family, Status, Step
from scripted_peer import CLOSE, DROP, PORT, SILENT, Peer, frame, remote_body, reply

LOCAL = "127.0.0.1"


class Answers(unittest.TestCase):
    CASES = [
        # (name, client options, texts given, texts as sent on the wire)
        ("zero bytes kept", {}, (b"a\x00b", "\x00\u00e9", None), (b"a\x00b", b"\x00\xc3\xa9", b"")),
        ("only zero bytes", {}, (b"\x00", b"\x00\x00", "\x00"), (b"\x00", b"\x00\x00", b"\x00")),
        ("encoding", {"encoding": "latin-1"}, ("\u00e9", b"\xc3\xa9", "ab"), (b"\xe9", b"\xc3\xa9", b"ab")),
        ("over IPv6", {"host": "::1"}, ("x", "", ""), (b"x", b"", b"")),
    ]

    def test_remote_request_returns_the_answer_and_sends_the_texts_as_given(self):
        for name, options, texts, sent in self.CASES:
            with self.subTest(name):
                options = dict({"host": LOCAL}, **options)
                with Peer(reply(1, -77), host=options["host"]) as peer:
                    answer = Client(**options).remote_request(5, *texts, byte1=255, byte2=7)
                self.assertEqual(answer, -77)
                self.assertEqual(peer.frames, [frame(1, remote_body(5, sent, 255, 7))])

    def test_test_send_tells_accepted_from_refused(self):
        for value, accepted in ((0, True), (1, False), (-1, False)):
            with self.subTest(value=value):
                with Peer(reply(2, value)) as peer:
                    self.assertIs(Client(host=LOCAL).test_send(2**31 - 1, -2**31, 0, -1), accepted)
                self.assertEqual(peer.frames, [struct.pack(">IHiiii", 2, 16, 2**31 - 1, -2**31, 0, -1)])

    def test_the_default_host_and_the_services_entry(self):
        with Peer(reply(1, 3)) as peer:
            self.assertEqual(Client().remote_request(3), 3)
        self.assertEqual(peer.connections, 1)

    def test_the_loaded_library_says_its_version(self):
        self.assertEqual(Client().library_version, os.environ["ROVUZOZIVOZE_VERSION"])


class Failures(unittest.TestCase):
    """Each failure raises its status's exception, carrying where and why."""

    CASES = [
        # (name, peer action or None, peer host, client options, exception, step, errno, address)
        ("refused", None, LOCAL, {"host": LOCAL}, rovuzozivoze.Refused, Step.CONNECT, errno.ECONNREFUSED,
         "127.0.0.1:47001"),
        ("refused over IPv6 only", None, LOCAL, {"host": "dual.sandbox.test", "family": Family.IPV6},
         rovuzozivoze.Refused, Step.CONNECT, errno.ECONNREFUSED, "[::1]:47001"),
        ("IPv4 only skips ::1", CLOSE, LOCAL, {"host": "dual.sandbox.test", "family": Family.IPV4},
         rovuzozivoze.Closed, Step.RECEIVE, 0, "127.0.0.1:47001"),
        ("unresolved", None, LOCAL, {"host": "no-such-host.invalid"}, rovuzozivoze.Unresolved, Step.RESOLVE, 0, ""),
        ("IPv4 name for IPv6", None, LOCAL, {"host": "127.0.0.1", "family": 6}, rovuzozivoze.Unresolved,
         Step.RESOLVE, 0, ""),
        ("closed without a reply", CLOSE, LOCAL, {"host": LOCAL}, rovuzozivoze.Closed, Step.RECEIVE, 0,
         "127.0.0.1:47001"),
        ("body length 5", reply(1, 1, body_length=5), LOCAL, {"host": LOCAL}, rovuzozivoze.BadReply, Step.RECEIVE,
         0, "127.0.0.1:47001"),
        ("reply of another type", reply(2, 1), LOCAL, {"host": LOCAL}, rovuzozivoze.BadReply, Step.RECEIVE, 0,
         "127.0.0.1:47001"),
        ("silent, io_timeout", SILENT, LOCAL, {"host": LOCAL, "io_timeout": 0.3}, rovuzozivoze.TimedOut,
         Step.RECEIVE, 0, "127.0.0.1:47001"),
    ]

    def test_each_failure_raises_its_exception(self):
        for name, action, peer_host, options, exception, step, error, address in self.CASES:
            with self.subTest(name):
                peer = Peer(action, host=peer_host) if action is not None else None
                try:
                    with self.assertRaises(exception) as raised:
                        Client(**options).remote_request(1)
                finally:
                    if peer is not None:
                        peer.stop()
                failure = raised.exception
                self.assertIsInstance(failure, rovuzozivoze.RequestError)
                self.assertIs(failure.status, {v: k for k, v in rovuzozivoze._ERRORS.items()}[exception])
                self.assertIs(failure.step, step)
                self.assertEqual(failure.errno, error)
                self.assertEqual(failure.address, address)
                self.assertEqual(failure.classic_result, 2)  # what ZEPSimRemoteReq returns for it
                self.assertEqual(str(failure), failure.message)
                self.assertNotEqual(failure.message, "")
                self.assertEqual((failure.strerror, failure.errno), (failure.message, error))  # as an OSError's

    # Each failing status: its class, and the built-in exception it also is.
    CLASSES = [
        (Status.NO_SERVICE, rovuzozivoze.NoService, OSError),
        (Status.UNRESOLVED, rovuzozivoze.Unresolved, OSError),
        (Status.REFUSED, rovuzozivoze.Refused, ConnectionRefusedError),
        (Status.UNREACHABLE, rovuzozivoze.Unreachable, ConnectionError),
        (Status.TIMED_OUT, rovuzozivoze.TimedOut, TimeoutError),
        (Status.CANCELLED, rovuzozivoze.Cancelled, OSError),
        (Status.CLOSED, rovuzozivoze.Closed, ConnectionResetError),
        (Status.BAD_REPLY, rovuzozivoze.BadReply, OSError),
        (Status.SYSTEM, rovuzozivoze.SystemFailure, OSError),
    ]

    def test_each_status_raises_its_class_which_is_also_an_os_error(self):
        self.assertEqual({row[0] for row in self.CLASSES}, set(Status) - {Status.ANSWERED, Status.BAD_ARGUMENT})
        built_in = {OSError, ConnectionError, ConnectionRefusedError, ConnectionResetError, TimeoutError}
        for status, kind, also in self.CLASSES:
            with self.subTest(status.name):
                # The outcome as the library fills it in.
                outcome = rovuzozivoze._Outcome(status=list(Status).index(status), step=list(Step).index(Step.CONNECT),
                                                system_error=errno.EHOSTUNREACH, address=b"127.0.0.1:47001",
                                                message=b"connect to 127.0.0.1:47001: what happened")
                error = rovuzozivoze._error(outcome)
                self.assertIs(type(error), kind)
                self.assertIsInstance(error, rovuzozivoze.RequestError)
                for other in built_in:
                    self.assertEqual(isinstance(error, other), issubclass(also, other), other.__name__)
                self.assertEqual((error.errno, error.strerror, str(error), error.status, error.step),
                                 (errno.EHOSTUNREACH, "connect to 127.0.0.1:47001: what happened",
                                  "connect to 127.0.0.1:47001: what happened", status, Step.CONNECT))
        bad = rovuzozivoze._error(rovuzozivoze._Outcome(status=list(Status).index(Status.BAD_ARGUMENT),
                                                        message=b"selector 9 is outside 1..8"))
        self.assertIs(type(bad), ValueError)
        self.assertEqual(str(bad), "selector 9 is outside 1..8")

    def test_a_test_send_failure_raises_too(self):
        with self.assertRaises(rovuzozivoze.Refused) as raised:
            Client(host="::1").test_send(1, 2, 3, 4)
        self.assertEqual((raised.exception.step, raised.exception.errno, raised.exception.address),
                         ("connect", errno.ECONNREFUSED, "[::1]:47001"))
        self.assertEqual(raised.exception.classic_result, -1)

    def test_statuses_and_steps_are_named_as_the_library_names_them(self):
        lib = ctypes.CDLL(os.environ["ROVUZOZIVOZE_EXT_LIBRARY"])
        lib.rvz_status_name.restype = lib.rvz_step_name.restype = ctypes.c_char_p
        self.assertEqual([s.value for s in Status], [lib.rvz_status_name(i).decode() for i in range(len(Status))])
        self.assertEqual([s.value for s in Step], [lib.rvz_step_name(i).decode() for i in range(len(Step))])
        self.assertEqual(lib.rvz_status_name(len(Status)), b"unknown")  # no status left out
        self.assertEqual(lib.rvz_step_name(len(Step)), b"unknown")


class Limits(unittest.TestCase):
    def test_timeout_ends_the_call_against_a_silent_peer(self):
        with Peer(SILENT) as peer:
            start = time.monotonic()
            with self.assertRaises(rovuzozivoze.TimedOut) as raised:
                Client(host=LOCAL, timeout=0.5).remote_request(2)
            took = time.monotonic() - start
            self.assertTrue(peer.closed.wait(5), "the connection stayed open")
        self.assertGreaterEqual(took, 0.5)
        self.assertLess(took, 1.0)
        self.assertIs(raised.exception.step, Step.RECEIVE)
        self.assertIs(raised.exception.status, Status.TIMED_OUT)

    def test_connect_timeout_ends_a_connect_that_hangs(self):
        # A listener that accepts nothing, its backlog full: further
        # connections get no answer at all.
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((LOCAL, PORT))
        listener.listen(0)
        fillers = []
        try:
            for _ in range(3):
                filler = socket.socket()
                filler.setblocking(False)
                filler.connect_ex((LOCAL, PORT))
                fillers.append(filler)
            time.sleep(0.1)
            start = time.monotonic()
            with self.assertRaises(rovuzozivoze.TimedOut) as raised:
                Client(host=LOCAL, connect_timeout=0.5).test_send(1, 2, 3, 4)
            took = time.monotonic() - start
        finally:
            for filler in fillers:
                filler.close()
            listener.close()
        self.assertIs(raised.exception.step, Step.CONNECT)
        self.assertGreaterEqual(took, 0.5)
        self.assertLess(took, 1.0)


class RefusedBeforeSending(unittest.TestCase):
    """Arguments out of range raise ValueError (of the wrong type
    TypeError) naming the argument, and nothing reaches the service."""

    CASES = [
        # (argument named, exception, the call)
        ("selector", ValueError, lambda c: c.remote_request(0)),
        ("selector", ValueError, lambda c: c.remote_request(9)),
        ("selector", ValueError, lambda c: c.remote_request(2**32 + 3)),
        ("selector", TypeError, lambda c: c.remote_request(1.0)),
        ("byte1", ValueError, lambda c: c.remote_request(1, byte1=-1)),
        ("byte1", ValueError, lambda c: c.remote_request(1, byte1=256)),
        ("byte2", ValueError, lambda c: c.remote_request(1, byte2=257)),
        ("text2", TypeError, lambda c: c.remote_request(1, text2=7)),
        ("v1", ValueError, lambda c: c.test_send(2**31, 0, 0, 0)),
        ("v4", ValueError, lambda c: c.test_send(0, 0, 0, -2**31 - 1)),
        ("v3", TypeError, lambda c: c.test_send(0, 0, 1.5, 0)),
        ("cancel", TypeError, lambda c: c.test_send(0, 0, 0, 0, cancel=object())),
        # 12 bytes of fields and 65,524 of texts do not fit one frame: the
        # library refuses it (no one argument to name).
        (None, ValueError, lambda c: c.remote_request(1, text1=b"x" * 65000, text3=b"y" * 524)),
    ]

    def test_each_bad_argument_is_named_and_nothing_is_sent(self):
        client = Client(host=LOCAL)
        for name, error, call in self.CASES:
            with self.subTest(argument=name, error=error.__name__):
                with Peer(DROP) as peer:
                    with self.assertRaises(error) as raised:
                        call(client)
                    if name is not None:
                        self.assertTrue(str(raised.exception).startswith(name + " "), str(raised.exception))
                self.assertEqual(peer.connections, 0, "the call reached the service")

    def test_the_texts_that_just_fit_are_sent(self):
        with Peer(reply(1, 1)) as peer:
            self.assertEqual(Client(host=LOCAL).remote_request(1, text1=b"x" * 65000, text3=b"y" * 523), 1)
        self.assertEqual(len(peer.frames[0]), 6 + 12 + 65523)

    OPTIONS = [
        # (argument named, exception, Client's arguments)
        ("host", ValueError, {"host": "127.0.0.1\x00other"}),
        ("host", TypeError, {"host": 1}),
        ("port", ValueError, {"port": 0}),
        ("port", ValueError, {"port": 65536}),
        ("timeout", ValueError, {"timeout": 0}),
        ("timeout", ValueError, {"timeout": -1}),
        ("timeout", ValueError, {"timeout": float("nan")}),
        ("timeout", ValueError, {"timeout": 4294968}),
        ("timeout", TypeError, {"timeout": "1"}),
        ("connect_timeout", ValueError, {"connect_timeout": 0.0}),
        ("io_timeout", ValueError, {"io_timeout": float("inf")}),
        ("close_pause", ValueError, {"close_pause": -0.001}),
        ("family", ValueError, {"family": 5}),
    ]

    def test_each_bad_option_is_named(self):
        for name, error, options in self.OPTIONS:
            with self.subTest(argument=name, options=options):
                with self.assertRaises(error) as raised:
                    Client(**options)
                self.assertTrue(str(raised.exception).startswith(name + " "), str(raised.exception))


def silent_call(client: Client, cancel: rovuzozivoze.CancelToken):
    """Starts a remote request on a thread of its own; returns the thread
    and a dict that gets the exception it raised and when it returned."""
    ended = {}

    def run():
        try:
            client.remote_request(1, text1="waits", cancel=cancel)
        except Exception as error:  # noqa: BLE001 - the test looks at it
            ended["error"] = error
        ended["at"] = time.monotonic()

    thread = threading.Thread(target=run)
    thread.start()
    return thread, ended


class Cancelling(unittest.TestCase):
    def test_a_token_triggered_from_another_thread_ends_the_waiting_call(self):
        client = Client(host=LOCAL)  # each wait may last 300 s: only the token ends it early
        with rovuzozivoze.CancelToken() as token, Peer(SILENT) as peer:
            thread, ended = silent_call(client, token)
            self.assertTrue(peer.requested.wait(5))
            with self.assertRaises(RuntimeError):
                token.reset()  # not while a call uses it
            triggered = time.monotonic()
            threading.Thread(target=token.trigger).start()
            thread.join(5)
            self.assertTrue(peer.closed.wait(5), "the connection stayed open")
        self.assertIsInstance(ended.get("error"), rovuzozivoze.Cancelled)
        self.assertIs(ended["error"].step, Step.RECEIVE)
        self.assertLess(ended["at"] - triggered, 1.0)
        self.assertLess(peer.closed_at - triggered, 1.0)

    def test_cancel_ends_the_call_and_the_token_says_so_until_reset(self):
        client = Client(host=LOCAL)
        with rovuzozivoze.CancelToken() as token:
            self.assertFalse(token.cancelled)
            with Peer(SILENT) as peer:
                thread, ended = silent_call(client, token)
                self.assertTrue(peer.requested.wait(5))
                token.cancel()
                thread.join(5)
            self.assertIsInstance(ended.get("error"), rovuzozivoze.Cancelled)
            self.assertTrue(token.cancelled)
            token.reset()
            self.assertFalse(token.cancelled)
            token.trigger()  # the older name, the same
            self.assertTrue(token.cancelled)
        self.assertTrue(token.closed)  # the with block closed it

    def test_a_triggered_token_sends_nothing_until_it_is_reset(self):
        client = Client(host=LOCAL)
        with rovuzozivoze.CancelToken() as token:
            token.trigger()
            with Peer(DROP) as peer:
                with self.assertRaises(rovuzozivoze.Cancelled):
                    client.test_send(1, 2, 3, 4, cancel=token)
            self.assertEqual(peer.connections, 0)
            token.reset()
            with Peer(reply(2, 0)):
                self.assertTrue(client.test_send(1, 2, 3, 4, cancel=token))

    def test_a_closed_token_is_refused(self):
        token = rovuzozivoze.CancelToken()
        token.close()
        self.assertTrue(token.closed)
        with Peer(DROP) as peer:
            with self.assertRaises(ValueError):
                Client(host=LOCAL).test_send(1, 2, 3, 4, cancel=token)
        self.assertEqual(peer.connections, 0)

    def test_a_token_closed_during_a_call_outlives_the_call(self):
        client = Client(host=LOCAL, io_timeout=0.3)
        token = rovuzozivoze.CancelToken()
        with Peer(SILENT) as peer:
            thread, ended = silent_call(client, token)
            self.assertTrue(peer.requested.wait(5))
            token.close()  # the call still uses it: released when it returns
            thread.join(5)
        self.assertIsInstance(ended.get("error"), rovuzozivoze.TimedOut)
        self.assertIsNone(token._pending_free)

    def test_a_token_closed_during_a_call_still_cancels_it(self):
        # io_timeout: a trigger that is lost shows as TimedOut, not as a hang.
        client = Client(host=LOCAL, io_timeout=5.0)
        token = rovuzozivoze.CancelToken()
        with Peer(SILENT) as peer:
            thread, ended = silent_call(client, token)
            self.assertTrue(peer.requested.wait(5))
            token.close()
            token.trigger()
            thread.join(10)
        self.assertIsInstance(ended.get("error"), rovuzozivoze.Cancelled)
        self.assertIsNone(token._pending_free)


# A child interpreter blocked on its main thread in a call to a peer that
# never answers, until a signal arrives. argv: the call (a name of CALLS),
# and how SIGUSR1 is handled: "raise" (the handler raises Interrupted),
# "trigger" (it triggers the call's CancelToken) or "none". It prints the
# exception that ended the call, and which threads other than the main one
# were still running then.
_BLOCKED_CHILD = r"""
import signal, sys, threading
import rovuzozivoze

class Interrupted(Exception):
    pass

call, handler = sys.argv[1], sys.argv[2]
signal.signal(signal.SIGINT, signal.default_int_handler)  # whatever the parent ignores
token = rovuzozivoze.CancelToken()
if handler == "in start":
    # Ctrl-C while the call's thread is being started: the signal arrives
    # once the thread runs, before start() has returned.
    import os, time
    started = threading.Thread.start
    def start_then_signal(self):
        started(self)
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(0.2)
    threading.Thread.start = start_then_signal
elif handler == "raise":
    def on_signal(number, frame):
        raise Interrupted()
    signal.signal(signal.SIGUSR1, on_signal)
elif handler == "trigger":
    signal.signal(signal.SIGUSR1, lambda number, frame: token.trigger())
client = rovuzozivoze.Client(host="127.0.0.1", io_timeout=None)  # only the signal ends it
CALLS = {"remote request": lambda: client.remote_request(1, text1="waits"),
         "test-send": lambda: client.test_send(1, 2, 3, 4),
         "test-send with a token": lambda: client.test_send(1, 2, 3, 4, cancel=token),
         "remote request with a token": lambda: client.remote_request(2, cancel=token)}
try:
    CALLS[call]()
    ended = "returned"
except BaseException as error:
    ended = type(error).__name__
left = [thread.name for thread in threading.enumerate() if thread is not threading.main_thread()]
print(ended, left, flush=True)
"""


class Interrupting(unittest.TestCase):
    """A call on the main thread lets Python run its signal handlers: one
    that raises (Ctrl-C's KeyboardInterrupt) ends the call, its connection
    closed, and the exception comes out of the call; one that triggers the
    call's token ends it with Cancelled. The call has no limit, and the
    peer holds the connection for a minute: only the signal can end it."""

    CASES = [
        # (the call, SIGUSR1's handler, the signal sent, what ends the call)
        ("remote request", "none", signal.SIGINT, "KeyboardInterrupt"),
        ("test-send", "none", signal.SIGINT, "KeyboardInterrupt"),
        ("test-send with a token", "none", signal.SIGINT, "KeyboardInterrupt"),
        ("remote request", "raise", signal.SIGUSR1, "Interrupted"),
        ("remote request with a token", "trigger", signal.SIGUSR1, "Cancelled"),
    ]

    def test_a_signal_ends_a_call_blocked_on_the_main_thread(self):
        for call, handler, number, ended in self.CASES:
            with self.subTest(call, handler=handler, signal=number.name):
                with Peer(SILENT, hold=60.0) as peer:
                    child = subprocess.Popen([sys.executable, "-c", _BLOCKED_CHILD, call, handler],
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    try:
                        # The request has arrived: the call waits for the reply.
                        self.assertTrue(peer.requested.wait(10), "the call did not start")
                        child.send_signal(number)
                        self.assertTrue(peer.closed.wait(30), "the call went on after the signal")
                        out, err = child.communicate()
                    finally:
                        if child.poll() is None:
                            child.kill()
                            child.communicate()
                self.assertEqual(out, f"{ended} []\n", err)
                self.assertEqual(child.returncode, 0, err)
                self.assertEqual(len(peer.frames), 1)

    def test_a_signal_while_the_calls_thread_starts_still_ends_the_call(self):
        with Peer(SILENT, hold=60.0):
            child = subprocess.run([sys.executable, "-c", _BLOCKED_CHILD, "test-send", "in start"],
                                   capture_output=True, text=True, timeout=60)
        self.assertEqual(child.stdout, "KeyboardInterrupt []\n", child.stderr)


def refused_in_a_worker() -> int:
    """Runs in a worker process of a ProcessPoolExecutor: nothing listens."""
    return Client(host=LOCAL).remote_request(1)


class Pickling(unittest.TestCase):
    """A RequestError survives pickling and copying, with its class and
    every attribute, so one raised in a worker process reaches the caller."""

    def test_every_error_survives_pickle_and_copy(self):
        for status, kind in rovuzozivoze._ERRORS.items():
            error = kind("connect to 127.0.0.1:47001: what happened", status, Step.CONNECT, 111,
                         "127.0.0.1:47001", 0.25, 2)
            error.note = "kept"
            for name, again in (("pickle", lambda e: pickle.loads(pickle.dumps(e))), ("copy", copy.copy),
                                ("deepcopy", copy.deepcopy)):
                with self.subTest(kind.__name__, how=name):
                    twin = again(error)
                    self.assertIs(type(twin), kind)
                    self.assertEqual(str(twin), str(error))
                    self.assertEqual(vars(twin), vars(error))

    def test_an_error_in_a_worker_process_reaches_the_caller(self):
        with concurrent.futures.ProcessPoolExecutor(max_workers=1) as pool:
            future = pool.submit(refused_in_a_worker)
            with self.assertRaises(rovuzozivoze.Refused) as raised:
                future.result()
        self.assertEqual((raised.exception.status, raised.exception.step, raised.exception.errno),
                         (Status.REFUSED, Step.CONNECT, errno.ECONNREFUSED))
        self.assertEqual(raised.exception.address, "127.0.0.1:47001")


class Documentation(unittest.TestCase):
    def test_every_public_name_has_a_docstring(self):
        for name in rovuzozivoze.__all__:
            thing = getattr(rovuzozivoze, name)
            if isinstance(thing, type):
                with self.subTest(name):
                    self.assertTrue((thing.__doc__ or "").strip(), name)
        for method in (Client.remote_request, Client.test_send, Client.remote_request_async, Client.test_send_async,
                       rovuzozivoze.CancelToken.trigger, rovuzozivoze.CancelToken.cancel,
                       rovuzozivoze.CancelToken.reset, rovuzozivoze.CancelToken.close):
            self.assertTrue((method.__doc__ or "").strip(), method)


if __name__ == "__main__":
    unittest.main()
