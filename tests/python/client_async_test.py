# SPDX-License-Identifier: MIT
"""rovuzozivoze.Client's awaited calls: many at once on one event loop,
each answer to its own caller, no thread per call, cancelling one task
ends only its request, the blocking calls' exceptions, the end of the loop
ending its requests, and the thread that stands in for a loop that cannot
watch a descriptor. Run as CTest does:

    ROVUZOZIVOZE_EXT_LIBRARY=.../librovuzozivoze-ext.so.1 PYTHONPATH=python \\
    ROVUZOZIVOZE_SERVER=build/tools/rovuzozivoze-server \\
        scripts/in-sandbox --service-port 47001 -- python3 tests/python/client_async_test.py
"""

import asyncio
import errno
import os
import struct
import threading
import unittest

import rovuzozivoze
from rovuzozivoze import Client, Status, Step
from scripted_peer import CLOSE, SILENT, LoopPeer, Peer, reply

LOCAL = "127.0.0.1"
HOLD = b"hold"  # a text1 the in-loop peer holds instead of answering


class NoReaderLoop(asyncio.SelectorEventLoop):
    """A loop that, like Windows' proactor loop, cannot watch a descriptor
    for the caller (its own transports still work)."""

    def add_reader(self, fd, callback, *args):
        raise NotImplementedError


LOOPS = [
    # (name, loop factory, threads the awaits add)
    ("the loop watches the handle", asyncio.SelectorEventLoop, 0),
    ("no add_reader: one thread for the loop", NoReaderLoop, 1),
]


def run(main, factory=asyncio.SelectorEventLoop):
    with asyncio.Runner(loop_factory=factory) as runner:
        return runner.run(asyncio.wait_for(main, 60))


def named_answer(request: bytes):
    """The answer that names the request: a remote request's text1 as a
    number (None, to hold the connection, for HOLD); a test-send accepted
    when its first value is a multiple of 3."""
    kind, _ = struct.unpack(">IH", request[:6])
    if kind == 2:
        return reply(2, 0 if struct.unpack(">i", request[6:10])[0] % 3 == 0 else 7)
    length = struct.unpack(">H", request[10:12])[0]
    text1 = request[12:12 + length]
    return None if text1 == HOLD else reply(1, int(text1))


def os_threads() -> int:
    """The process's threads, the library's own included (Linux)."""
    return len(os.listdir("/proc/self/task"))


class ThreadCount:
    """Samples the thread counts on every turn of the loop while in use."""

    def __init__(self):
        self.start = (threading.active_count(), os_threads())
        self.peak = self.start

    async def __aenter__(self):
        self._task = asyncio.ensure_future(self._sample())
        return self

    async def __aexit__(self, *exc):
        self._task.cancel()

    async def _sample(self):
        while True:
            now = (threading.active_count(), os_threads())
            self.peak = tuple(max(a, b) for a, b in zip(self.peak, now))
            await asyncio.sleep(0)


class Routing(unittest.TestCase):
    def test_gathered_awaits_each_get_their_own_answer(self):
        for name, factory, threads in LOOPS:
            with self.subTest(name):
                async def main():
                    client = Client(host=LOCAL)
                    async with LoopPeer(named_answer) as peer, ThreadCount() as count:
                        calls = [client.remote_request_async(1, text1=str(i * 7 - 500)) for i in range(200)]
                        calls += [client.test_send_async(i, 0, 0, 0) for i in range(100)]
                        answers = await asyncio.gather(*calls)
                    return answers, peer, count

                answers, peer, count = run(main(), factory)
                self.assertEqual(answers, [i * 7 - 500 for i in range(200)] + [i % 3 == 0 for i in range(100)])
                self.assertEqual(len(peer.frames), 300)
                # Exactly: the fallback's thread shows that its path was taken.
                self.assertEqual(count.peak[0], count.start[0] + threads)
                # Nothing left running once the loop is closed.
                self.assertNotIn("rovuzozivoze loop", [thread.name for thread in threading.enumerate()])

    def test_one_client_on_loops_one_after_another(self):
        client = Client(host=LOCAL)

        async def main(value):
            async with LoopPeer(lambda request: reply(1, value)):
                return await client.remote_request_async(2)

        self.assertEqual([run(main(value)) for value in (5, -6, 7)], [5, -6, 7])


@unittest.skipUnless(os.environ.get("ROVUZOZIVOZE_SERVER"), "the stand-in service is not built")
class Threads(unittest.TestCase):
    def test_a_thousand_awaits_add_no_thread(self):
        from rovuzozivoze.testing import StandIn

        async def main(port):
            client = Client(host=LOCAL, port=port)  # a literal address: no resolver thread either
            async with ThreadCount() as count:
                answers = await asyncio.gather(*(client.remote_request_async(i % 8 + 1) for i in range(1000)))
            return answers, count

        with StandIn() as service:
            answers, count = run(main(service.port))
        self.assertEqual(answers, [i % 8 + 1 for i in range(1000)])  # the service answers with the selector
        self.assertEqual(len(service.journal), 1000)
        self.assertLessEqual(count.peak[0], count.start[0] + 1)
        self.assertLessEqual(count.peak[1], count.start[1] + 1)


class Cancelling(unittest.TestCase):
    def test_cancelling_one_task_ends_only_its_request(self):
        for name, factory, _ in LOOPS:
            with self.subTest(name):
                async def main():
                    # Each wait may last 300 s: only the cancel ends the held one early.
                    client = Client(host=LOCAL)
                    with rovuzozivoze.CancelToken() as shared:
                        async with LoopPeer(named_answer) as peer:
                            held = asyncio.ensure_future(client.remote_request_async(3, text1=HOLD, cancel=shared))
                            others = [asyncio.ensure_future(client.remote_request_async(3, text1=str(i),
                                                                                        cancel=shared))
                                      for i in range(20)]
                            await peer.holding.wait()
                            held.cancel()
                            await peer.released[peer.held[0]].wait()
                            answers = await asyncio.gather(*others)
                            with self.assertRaises(asyncio.CancelledError):
                                await held
                        # The caller's token is free once the cancelled
                        # request's outcome has come out, after its pause.
                        while True:
                            try:
                                shared.reset()
                                break
                            except RuntimeError:
                                await asyncio.sleep(0.01)
                    return answers, peer

                answers, peer = run(main(), factory)
                self.assertEqual(answers, list(range(20)))
                self.assertEqual(len(peer.frames), 21)

    def test_a_callers_token_ends_its_awaits_with_cancelled(self):
        for name, factory, _ in LOOPS:
            with self.subTest(name):
                async def main():
                    client = Client(host=LOCAL)
                    with rovuzozivoze.CancelToken() as token:
                        async with LoopPeer(named_answer) as peer:
                            calls = [asyncio.ensure_future(client.remote_request_async(1, text1=HOLD, cancel=token))
                                     for _ in range(5)]
                            while len(peer.held) < 5:
                                await peer.holding.wait()
                                peer.holding.clear()
                            token.trigger()
                            ended = await asyncio.gather(*calls, return_exceptions=True)
                            for frame in peer.held:
                                await peer.released[frame].wait()
                    return ended

                for error in run(main(), factory):
                    self.assertIsInstance(error, rovuzozivoze.Cancelled)
                    self.assertEqual((error.status, error.step), (Status.CANCELLED, Step.RECEIVE))

    def test_the_end_of_the_loop_ends_its_requests(self):
        # A task left running when the loop shuts down: its request ends
        # (connection closed, tokens released) though nobody cancelled it.
        loop = asyncio.new_event_loop()
        try:
            with rovuzozivoze.CancelToken() as token, Peer(SILENT) as peer:
                task = loop.create_task(Client(host=LOCAL).remote_request_async(1, cancel=token))
                while not peer.requested.is_set():
                    loop.run_until_complete(asyncio.sleep(0.01))
                loop.run_until_complete(loop.shutdown_asyncgens())
                token.reset()  # no call uses it any more
                self.assertTrue(peer.closed.wait(10), "the connection stayed open")
                loop.run_until_complete(asyncio.gather(task, return_exceptions=True))
                self.assertTrue(task.cancelled())
        finally:
            loop.close()


def failure(call):
    """What `call` (a coroutine or a plain call's result) raised."""
    try:
        if asyncio.iscoroutine(call):
            run(call)
        else:
            call()
    except Exception as error:  # noqa: BLE001 - the test looks at it
        return error
    raise AssertionError("no exception")


class SameExceptions(unittest.TestCase):
    """An awaited call raises exactly what the blocking call raises."""

    triggered = rovuzozivoze.CancelToken()
    triggered.trigger()

    CASES = [
        # (name, peer action or None, client options, method, arguments, keywords)
        ("refused", None, {"host": LOCAL}, "remote_request", (1,), {}),
        ("refused over IPv6", None, {"host": "::1"}, "test_send", (1, 2, 3, 4), {}),
        ("unresolved", None, {"host": "no-such-host.invalid"}, "remote_request", (1,), {}),
        ("timed out, each wait", SILENT, {"host": LOCAL, "io_timeout": 0.2}, "remote_request", (1,), {}),
        ("timed out, the call", SILENT, {"host": LOCAL, "timeout": 0.2}, "test_send", (1, 2, 3, 4), {}),
        ("closed", CLOSE, {"host": LOCAL}, "remote_request", (1,), {}),
        ("reply of another type", reply(2, 1), {"host": LOCAL}, "remote_request", (1,), {}),
        ("cancelled before it began", SILENT, {"host": LOCAL}, "remote_request", (1,), {"cancel": triggered}),
        ("bad selector", None, {"host": LOCAL}, "remote_request", (9,), {}),
        ("texts too long for a frame", None, {"host": LOCAL}, "remote_request", (1, b"x" * 65000, b"y" * 524), {}),
        ("a value out of range", None, {"host": LOCAL}, "test_send", (2**31, 0, 0, 0), {}),
        ("cancel of another type", None, {"host": LOCAL}, "test_send", (1, 2, 3, 4), {"cancel": object()}),
    ]

    def test_each_failure_raises_what_the_blocking_call_raises(self):
        for name, action, options, method, arguments, keywords in self.CASES:
            with self.subTest(name):
                client = Client(**options)
                raised = []
                for call in (lambda: getattr(client, method)(*arguments, **keywords),
                             getattr(client, method + "_async")(*arguments, **keywords)):
                    peer = Peer(action) if action is not None else None
                    try:
                        raised.append(failure(call))
                    finally:
                        if peer is not None:
                            peer.stop()
                blocking, awaited = raised
                self.assertIs(type(awaited), type(blocking))
                if isinstance(blocking, rovuzozivoze.RequestError):
                    self.assertEqual((awaited.status, awaited.step, awaited.errno, awaited.address,
                                      awaited.classic_result),
                                     (blocking.status, blocking.step, blocking.errno, blocking.address,
                                      blocking.classic_result))
                else:
                    self.assertEqual(str(awaited), str(blocking))  # the wrapper's own words, naming the argument

    def test_the_refused_connect_is_reported_in_full(self):
        error = failure(Client(host=LOCAL).remote_request_async(1))
        self.assertIsInstance(error, rovuzozivoze.Refused)
        self.assertEqual((error.status, error.step, error.errno, error.address),
                         (Status.REFUSED, Step.CONNECT, errno.ECONNREFUSED, "127.0.0.1:47001"))


if __name__ == "__main__":
    unittest.main()
