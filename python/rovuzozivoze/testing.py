# SPDX-License-Identifier: MIT
"""The stand-in service for a host application's own tests.

StandIn starts rovuzozivoze-server on a free loopback port, tells the test
that port, reads back the service's journal of every request it was sent,
and stops it again::

    from rovuzozivoze import Client
    from rovuzozivoze.testing import StandIn

    def test_sends_the_name():
        with StandIn(value=42) as service:
            assert service.client().remote_request(3, text1="ab") == 42
            [entry] = service.journal
        assert entry.selector == 3 and entry.text1 == b"ab"

service.client() is a Client on the service's port, so the test needs no
services entry. The journal's entries are JournalEntry objects: the texts,
frame and reply as bytes (entry.text1), and by key the members of the
service's JSON line (rovuzozivoze-server(1)) as it wrote them (entry["kind"]).
Under pytest the fixtures of rovuzozivoze.pytest_plugin start and stop
StandIns for each test.
"""

import errno
import functools
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from types import TracebackType
from typing import Any, Callable, Dict, Iterator, List, Mapping, Optional, Sequence, Type

from . import Client, _locate

__all__ = ["JournalEntry", "StandIn", "StandInError", "find_server"]

SERVER = "rovuzozivoze-server.exe" if sys.platform == "win32" else "rovuzozivoze-server"


class StandInError(RuntimeError):
    """The stand-in service did not start, or did not end as it should.

    returncode: its exit status (None when it was still running), output:
    what it wrote to stdout and stderr.
    """

    def __init__(self, message: str, returncode: Optional[int] = None, output: str = ""):
        super().__init__(message + (f"; its output:\n{output}" if output else ""))
        self.returncode = returncode
        self.output = output


def find_server(path: Optional[str] = None) -> str:
    """The rovuzozivoze-server program StandIn runs.

    path, when given, is that program; else the copy a wheel carries in the
    package's _libs folder; else the one the environment variable
    ROVUZOZIVOZE_SERVER names; else the one CMake's install recorded beside
    this package; else the first on PATH. Raises FileNotFoundError naming
    where it looked.
    """
    own = _locate.bundled(SERVER) if path is None else None
    if own is not None and os.access(own, os.X_OK):
        return own
    explicit = path if path is not None else os.environ.get("ROVUZOZIVOZE_SERVER")
    if explicit:
        if os.path.isfile(explicit) and os.access(explicit, os.X_OK):
            return explicit
        source = "server=" if path is not None else "ROVUZOZIVOZE_SERVER"
        raise FileNotFoundError(errno.ENOENT, f"{SERVER} not found: {explicit} (given by {source}) is not an "
                                "executable file", explicit)
    tried = [] if own is None else [own]
    installed = _locate.recorded("server")
    if installed is not None:
        if os.path.isfile(installed) and os.access(installed, os.X_OK):
            return installed
        tried.append(installed)
    on_path = shutil.which(SERVER)
    if on_path:
        return on_path
    tried.append("PATH")
    raise FileNotFoundError(errno.ENOENT, f"{SERVER} not found; looked in " + ", ".join(tried) +
                            " (install rovuzozivoze's tools, pass server=, or set ROVUZOZIVOZE_SERVER)", SERVER)


def _hex(text: Any) -> Optional[bytes]:
    return bytes.fromhex(text) if isinstance(text, str) else None


def _integer(value: Any) -> Optional[int]:
    return value if isinstance(value, int) and not isinstance(value, bool) else None


class JournalEntry(Mapping[str, Any]):
    """One request the stand-in service read: one line of its journal.

    Read by key, it is the line's JSON object as the service wrote it
    (entry["selector"], entry["text1_hex"]; see rovuzozivoze-server(1)).
    The attributes give the same fields typed: text1 .. text3, frame and
    reply as the exact bytes (from their hexadecimal members), the numbers
    as int, and None for a field the request kind does not have.
    """

    __slots__ = ("_fields",)

    def __init__(self, fields: Mapping[str, Any]):
        self._fields: Dict[str, Any] = dict(fields)

    def __getitem__(self, key: str) -> Any:
        return self._fields[key]

    def __iter__(self) -> Iterator[str]:
        return iter(self._fields)

    def __len__(self) -> int:
        return len(self._fields)

    def __repr__(self) -> str:
        return f"JournalEntry({self._fields!r})"

    @property
    def kind(self) -> str:
        """"remote-req", "test-send" or "malformed"."""
        return str(self._fields.get("kind", ""))

    @property
    def selector(self) -> Optional[int]:
        """A remote request's selector."""
        return _integer(self._fields.get("selector"))

    @property
    def text1(self) -> Optional[bytes]:
        """A remote request's first text, byte for byte."""
        return _hex(self._fields.get("text1_hex"))

    @property
    def text2(self) -> Optional[bytes]:
        """A remote request's second text, byte for byte."""
        return _hex(self._fields.get("text2_hex"))

    @property
    def text3(self) -> Optional[bytes]:
        """A remote request's third text, byte for byte."""
        return _hex(self._fields.get("text3_hex"))

    @property
    def byte1(self) -> Optional[int]:
        """A remote request's first byte."""
        return _integer(self._fields.get("byte1"))

    @property
    def byte2(self) -> Optional[int]:
        """A remote request's second byte."""
        return _integer(self._fields.get("byte2"))

    @property
    def value1(self) -> Optional[int]:
        """A test-send's first value."""
        return _integer(self._fields.get("value1"))

    @property
    def value2(self) -> Optional[int]:
        """A test-send's second value."""
        return _integer(self._fields.get("value2"))

    @property
    def value3(self) -> Optional[int]:
        """A test-send's third value."""
        return _integer(self._fields.get("value3"))

    @property
    def value4(self) -> Optional[int]:
        """A test-send's fourth value."""
        return _integer(self._fields.get("value4"))

    @property
    def frame(self) -> Optional[bytes]:
        """The request's bytes as read."""
        return _hex(self._fields.get("frame"))

    @property
    def reply(self) -> Optional[bytes]:
        """The reply's bytes as sent (None when it sent none)."""
        return _hex(self._fields.get("reply"))

    @property
    def fault(self) -> Optional[str]:
        """The fault mode applied to the request ("none" when none)."""
        fault = self._fields.get("fault")
        return fault if isinstance(fault, str) else None

    @property
    def problem(self) -> Optional[str]:
        """What was wrong with a malformed request, else None."""
        problem = self._fields.get("problem")
        return problem if isinstance(problem, str) else None


class StandIn:
    """rovuzozivoze-server on a free port, as a context manager.

    StandIn(value=None, refuse=False, fault=None, read_limit=None,
            log_frames=False, host=None, listen=None, server=None,
            start_timeout=10.0, stop_timeout=5.0)

    value: the answer to every remote request (--value); None: the
    request's selector.
    refuse: answer test-sends with 1, which Client.test_send reports as
    False (--refuse); else with 0, True.
    fault: a mode of misbehaving on purpose (--fault): "silent", "close",
    "header-only", "reset", "split", "zero-body", "long-body", "trailing"
    or "slow:MS".
    read_limit: seconds a client has to send its whole request
    (--read-limit); None: the service's 10 s.
    log_frames: also log each request's bytes (--log-frames), see log.
    listen: where it listens (--listen): an IPv4 or IPv6 address ("::"
    for both families on every interface) or a name, on each of its
    addresses; None: host.
    host: the address a client reaches it at (the host attribute); None:
    listen, or for "::" "::1" and for "0.0.0.0" "127.0.0.1", or without
    either "127.0.0.1".
    server: the program to run; see find_server for where it is looked for
    without it.
    start_timeout: seconds it may take to listen; stop_timeout: seconds it
    may take to end after SIGTERM before it is killed.

    Entering starts it (raising StandInError when it does not listen, with
    its exit status and output) and returns the StandIn. Leaving stops it
    and removes its files; its journal and log stay readable, as they were
    when it stopped. Leaving raises StandInError when the service had to be
    killed or ended with a status other than 0 (it crashed, say), unless
    the block itself raised.
    """

    def __init__(self, value: Optional[int] = None, refuse: bool = False, fault: Optional[str] = None,
                 read_limit: Optional[float] = None, log_frames: bool = False, host: Optional[str] = None,
                 listen: Optional[str] = None, server: Optional[str] = None, start_timeout: float = 10.0,
                 stop_timeout: float = 5.0):
        if host is None:
            host = {"::": "::1", "0.0.0.0": "127.0.0.1"}.get(listen or "", listen or "127.0.0.1")
        self.host: str = host
        """The address a client reaches the service at."""
        self.start_timeout = start_timeout
        self.stop_timeout = stop_timeout
        self._server = server
        self._arguments = ["--listen", host if listen is None else listen]
        if value is not None:
            self._arguments += ["--value", str(int(value))]
        if refuse:
            self._arguments.append("--refuse")
        if fault is not None:
            self._arguments += ["--fault", str(fault)]
        if read_limit is not None:
            self._arguments += ["--read-limit", str(max(1, round(read_limit * 1000)))]
        if log_frames:
            self._arguments.append("--log-frames")
        self._process: "Optional[subprocess.Popen[bytes]]" = None
        self._folder: Optional[str] = None
        self._port: Optional[int] = None
        self._journal_text = ""
        self._log_text = ""
        self.returncode: Optional[int] = None
        """The service's exit status once stopped (0: it ended on SIGTERM), else None."""
        self.killed = False
        """True when the last stop had to kill the service."""

    @property
    def arguments(self) -> Sequence[str]:
        """The service's options, as StandIn passes them (besides its port and files)."""
        return tuple(self._arguments)

    @property
    def port(self) -> int:
        """The port it listens on; raises StandInError before it has started."""
        if self._port is None:
            raise StandInError("the stand-in service has not been started")
        return self._port

    @property
    def pid(self) -> Optional[int]:
        """The service's process id while it runs, else None."""
        return self._process.pid if self._process is not None else None

    @property
    def journal(self) -> List[JournalEntry]:
        """Every request the service has read so far, one JournalEntry per
        request, oldest first: the journal's lines as they are now (a line
        still being written is left for the next read)."""
        text = self._read("journal.jsonl") if self._process is not None else self._journal_text
        complete = text[:text.rfind("\n") + 1]
        return [JournalEntry(json.loads(line)) for line in complete.splitlines() if line]

    def client(self, **options: Any) -> Client:
        """A Client on the running service: its host and port, a 5 s limit
        on each call; `options` are Client's and replace those."""
        arguments: Dict[str, Any] = {"host": self.host, "port": self.port, "timeout": 5.0}
        arguments.update(options)
        return Client(**arguments)

    @property
    def log(self) -> str:
        """What the service has written to stdout and stderr so far: one line per request."""
        return self._read("server.log") if self._process is not None else self._log_text

    def start(self) -> "StandIn":
        """Starts the service and waits until it listens; returns self."""
        if self._process is not None:
            raise StandInError("the stand-in service is already running")
        program = find_server(self._server)
        self._folder = tempfile.mkdtemp(prefix="rovuzozivoze-standin-")
        self._port = None
        self.returncode = None
        self.killed = False
        port_file = os.path.join(self._folder, "port")
        command = [program, "--port", "0", "--port-file", port_file,
                   "--journal", os.path.join(self._folder, "journal.jsonl")] + self._arguments
        try:
            with open(os.path.join(self._folder, "server.log"), "wb") as log:
                self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                                 stderr=subprocess.STDOUT)
        except OSError:
            self._remove_folder()
            raise
        # The service writes the port file whole (by a rename) once it listens.
        deadline = time.monotonic() + self.start_timeout
        while not os.path.exists(port_file):
            returncode = self._process.poll()
            if returncode is not None or time.monotonic() >= deadline:
                self._end(self._process, self._process.kill)
                message = (f"{program} exited with status {returncode} before it listened" if returncode is not None
                           else f"{program} did not listen within {self.start_timeout} s")
                raise StandInError(message, returncode, self._log_text)
            time.sleep(0.01)
        with open(port_file, encoding="ascii") as text:
            self._port = int(text.read())
        return self

    def stop(self) -> Optional[int]:
        """Stops the service: SIGTERM, and a kill when it has not ended
        within stop_timeout (killed is then True). Keeps its journal and
        log, removes its files, and returns its exit status. Does nothing
        when it is not running."""
        process = self._process
        if process is not None:
            if sys.platform == "win32":
                self._end(process, process.terminate)
            else:
                self._end(process, functools.partial(process.send_signal, signal.SIGTERM))
        return self.returncode

    def __enter__(self) -> "StandIn":
        return self.start()

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.stop()
        if error is not None:
            return  # the test's own failure says more
        if self.killed:
            raise StandInError(f"the stand-in service did not end within {self.stop_timeout} s of SIGTERM "
                               "and was killed", self.returncode, self._log_text)
        if self.returncode != 0:
            raise StandInError(f"the stand-in service ended with status {self.returncode}", self.returncode,
                               self._log_text)

    def _end(self, process: "subprocess.Popen[bytes]", ask: Callable[[], None]) -> None:
        """Asks the running process to end (ask()), kills it if it has not
        within stop_timeout, then keeps its files' last state and removes
        them."""
        if process.poll() is None:
            ask()
            try:
                process.wait(self.stop_timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                self.killed = True
        self.returncode = process.returncode
        self._journal_text = self._read("journal.jsonl")
        self._log_text = self._read("server.log")
        self._process = None
        self._remove_folder()

    def _read(self, name: str) -> str:
        if self._folder is None:
            return ""
        try:
            with open(os.path.join(self._folder, name), encoding="utf-8", errors="replace") as text:
                return text.read()
        except FileNotFoundError:
            return ""

    def _remove_folder(self) -> None:
        if self._folder is not None:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None

    def __repr__(self) -> str:
        state = f"listening on port {self._port}" if self._process is not None else "not running"
        return f"<StandIn {' '.join(self._arguments)}: {state}>"
