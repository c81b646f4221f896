# SPDX-License-Identifier: MIT
"""Python access to librovuzozivoze, the client library of the remote
simulation service.

Each request is one blocking round trip (at least 200 ms; up to 300 s for
each wait when the service is slow, and the connect as long as the system
lets it), so call it from a thread that may wait. Any thread may call, and
several at once. Hosts are host names or dotted IPv4 addresses; an empty
host is the library's default host, localhost. The service's port comes
from the services database entry "KAVONDREX"/tcp.

Example::

    from rovuzozivoze import Library
    lib = Library()
    outcome = lib.remote_request(3, text1="ab", text3="xyz", byte1=257, byte2=7)
    print(outcome.value if outcome.ok else outcome.failure)
    print(lib.test_send(1, 2, 3, -1))          # True when accepted

Texts may be bytes (sent as they are) or str (encoded with the Library's
encoding, UTF-8 unless you say otherwise); the library itself never converts
them. A text or host with a zero byte, and an integer that does not fit the
C function's 32-bit int parameter, raise ValueError naming the argument,
and nothing is sent. The shared object is the wheel's own copy, else found
by its SONAME, librovuzozivoze.so.1; see Library for where else it looks.

Client is the same requests through the second interface,
librovuzozivoze-ext.so.1: limits in seconds, IPv6, a port given directly,
cancellation (CancelToken, or cancelling an asyncio task), texts with zero
bytes, and an exception per failure that says what happened (each a
RequestError, an OSError: a refused connection is also a
ConnectionRefusedError, a limit running out a TimeoutError)::

    from rovuzozivoze import Client, RequestError
    client = Client(host="localhost", timeout=2.0)
    try:
        print(client.remote_request(3, text1="ab", text3="xyz", byte1=1, byte2=7))
        print(client.test_send(1, 2, 3, -1))   # True when accepted
    except RequestError as error:
        print(error.status, error.step, error.errno, error.address, error)

rovuzozivoze.testing.StandIn runs the stand-in service, rovuzozivoze-server,
on a free port for a host application's own tests and reads back its
journal of what was sent (import rovuzozivoze.testing; see its help);
under pytest the fixtures standin and standin_factory of
rovuzozivoze.pytest_plugin do the same (registered when the package is
installed with pip).
"""

import asyncio
import ctypes
import enum
import math
import numbers
import operator
import os
import signal
import sys
import threading
import weakref
from dataclasses import dataclass
from types import TracebackType
from typing import Any, AsyncGenerator, Awaitable, Coroutine, Dict, List, Optional, Set, Tuple, Type, Union, cast

from . import _locate

__all__ = ["BadReply", "CancelToken", "Cancelled", "Client", "Closed", "EXT_SONAME", "Failure", "Family", "Library",
           "NoService", "Refused", "RemoteOutcome", "RequestError", "SONAME", "Status", "Step", "SystemFailure",
           "Text", "TimedOut", "Unreachable", "Unresolved", "__version__"]

__version__ = "1.0.0"
"""The version of the rovuzozivoze release this wrapper comes with."""

SONAME = "rovuzozivoze.dll" if sys.platform == "win32" else "librovuzozivoze.so.1"

Text = Union[str, bytes, None]
"""A text argument: bytes are sent as they are, str is encoded, None is empty."""

# A function of the loaded library (ctypes checks its arguments), and a
# call prepared for it: the blocking function, the rvz_multi one, and the
# arguments both take after the options.
_CFunction = Any
_Prepared = Tuple[_CFunction, _CFunction, List[Any]]
# A request's end as a loop driver settles it: its id, and (True, the
# answer) or (False, the exception).
_Ended = Tuple[int, bool, Any]


class Failure(enum.Enum):
    """The failure codes of a remote request.

    A service answer equal to one of these values cannot be told from the
    failure; the library has no other way to say it.
    """

    BAD_SELECTOR = -1
    """The selector is outside 1..8; nothing was sent."""
    REQUEST_FAILED = 2
    """Network, protocol or reply failure, or texts too long for one frame."""
    NO_SERVICE_ENTRY = 8
    """The services database has no "KAVONDREX"/tcp entry."""


@dataclass(frozen=True)
class RemoteOutcome:
    """The result of Library.remote_request: the raw code and its meaning."""

    code: int
    """The library's result: the service's answer, or a Failure value."""

    @property
    def failure(self) -> Optional[Failure]:
        """The Failure the code stands for, or None for a service answer."""
        try:
            return Failure(self.code)
        except ValueError:
            return None

    @property
    def ok(self) -> bool:
        """True when the code is a service answer."""
        return self.failure is None

    @property
    def value(self) -> int:
        """The service's answer; raises ValueError for a failure code."""
        if not self.ok:
            raise ValueError(f"no service answer: {self.failure.name if self.failure else self.code}")
        return self.code


# The range of the C functions' int parameters.
_INT_BITS = 8 * ctypes.sizeof(ctypes.c_int)
_INT_MIN = -(1 << (_INT_BITS - 1))
_INT_MAX = (1 << (_INT_BITS - 1)) - 1


def _c_int(name: str, value: Any) -> int:
    """value as the C int parameter `name` takes it; ctypes would silently
    keep only its low bits, so anything out of range is refused."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not _INT_MIN <= number <= _INT_MAX:
        raise ValueError(f"{name} = {number} does not fit the C int parameter ({_INT_MIN}..{_INT_MAX})")
    return number


def _c_text(name: str, data: Optional[bytes]) -> Optional[bytes]:
    """data as the C string parameter `name` takes it; the C function would
    end the text at a zero byte, so such a text is refused."""
    if data is not None and b"\0" in data:
        raise ValueError(f"{name} contains a zero byte at offset {data.index(0)}; "
                         "the library takes C strings and would send only what comes before it")
    return data


def _load(path: Optional[str], name: str = "librovuzozivoze", variable: str = "ROVUZOZIVOZE_LIBRARY",
          key: str = "library", soname: str = SONAME) -> ctypes.CDLL:
    if path:
        return ctypes.CDLL(path)
    errors = []
    for candidate in [*_locate.candidates(soname, variable, key), soname]:
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(f"{candidate}: {error}")
    raise OSError(f"{name} not found; tried " + "; ".join(errors) +
                  f" (install it, run ldconfig, or set {variable} or LD_LIBRARY_PATH)")


class Library:
    """The loaded shared library.

    Library(path=None, encoding="utf-8")

    path: the shared object to load. Without it the wrapper tries, in
    order, the copy a wheel carries in the package's _libs folder, the file
    named by the environment variable ROVUZOZIVOZE_LIBRARY, the library
    CMake's install recorded beside this module, and the SONAME
    librovuzozivoze.so.1 (rovuzozivoze.dll on Windows) through the system's
    loader (ld.so.cache after ldconfig, LD_LIBRARY_PATH).

    encoding: how str texts and hosts become bytes. bytes arguments are
    sent unchanged whatever the encoding.
    """

    def __init__(self, path: Optional[str] = None, encoding: str = "utf-8"):
        self.encoding = encoding
        self._lib = _load(path)
        self._remote = self._lib.ZEPSimRemoteReq
        self._remote.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                 ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
        self._remote.restype = ctypes.c_int
        self._test = self._lib.ZEPMultsTestSendWin
        self._test.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 4
        self._test.restype = ctypes.c_int

    def _text(self, name: str, text: Text) -> Optional[bytes]:
        if text is None or isinstance(text, bytes):
            return _c_text(name, text)
        if not isinstance(text, str):
            raise TypeError(f"{name} must be str, bytes or None, not {type(text).__name__}")
        return _c_text(name, text.encode(self.encoding))

    def remote_request(self, selector: int, text1: Text = "", text2: Text = "", text3: Text = "",
                       host: Text = "", byte1: int = 0, byte2: int = 0) -> RemoteOutcome:
        """Sends a remote request and returns its RemoteOutcome.

        selector: 1 to 8 (anything else gives Failure.BAD_SELECTOR at once).
        text1, text2, text3: the three texts (bytes or str; None is empty).
        host: host name or dotted IPv4 address; "" or None is localhost.
        byte1, byte2: only their low 8 bits are sent (257 sends 01).

        Raises ValueError, naming the argument, for a text or host with a
        zero byte (the library takes C strings) or an integer outside the C
        int range, and TypeError for an argument of another type; nothing is
        sent then. Blocks for the whole round trip.
        """
        arguments = (_c_int("selector", selector), self._text("text1", text1), self._text("host", host),
                     self._text("text2", text2), self._text("text3", text3), _c_int("byte1", byte1),
                     _c_int("byte2", byte2))
        return RemoteOutcome(self._remote(*arguments))

    def test_send(self, value1: int, value2: int, value3: int, value4: int, host: Text = "") -> bool:
        """Sends a test-send request with four 32-bit integers.

        Returns True when the service accepted them, False for a refusal or
        any failure (the library does not say which). host: as for
        remote_request, except that None is refused (False, nothing sent).
        Raises ValueError or TypeError as remote_request does (each value
        must fit the C int range); nothing is sent then. Blocks for the
        whole round trip.
        """
        arguments = (self._text("host", host), _c_int("value1", value1), _c_int("value2", value2),
                     _c_int("value3", value3), _c_int("value4", value4))
        return bool(self._test(*arguments) == 0)


# ---------------------------------------------------------------------------
# The second interface: librovuzozivoze-ext.

EXT_SONAME = "rovuzozivoze-ext.dll" if sys.platform == "win32" else "librovuzozivoze-ext.so.1"


class Family(enum.IntEnum):
    """The address families a Client's host may resolve to."""

    ANY = 0
    """IPv6 and IPv4, in the resolver's order (the default)."""
    IPV4 = 4
    """IPv4 addresses only."""
    IPV6 = 6
    """IPv6 addresses only."""


class Status(str, enum.Enum):
    """How a call ended, by the library's own name for it."""

    ANSWERED = "answered"
    BAD_ARGUMENT = "bad argument"
    NO_SERVICE = "no service"
    UNRESOLVED = "unresolved"
    REFUSED = "refused"
    UNREACHABLE = "unreachable"
    TIMED_OUT = "timed out"
    CANCELLED = "cancelled"
    CLOSED = "closed"
    BAD_REPLY = "bad reply"
    SYSTEM = "system"

    def __str__(self) -> str:
        return self.value


class Step(str, enum.Enum):
    """Where a call ended, by the library's own name for the step."""

    ARGUMENTS = "arguments"
    SERVICE = "service"
    RESOLVE = "resolve"
    SOCKET = "socket"
    CONNECT = "connect"
    SEND = "send"
    RECEIVE = "receive"
    DONE = "done"

    def __str__(self) -> str:
        return self.value


# The C enums' values, in order (rvz_status and rvz_step).
_STATUSES = tuple(Status)
_STEPS = tuple(Step)


class RequestError(OSError):
    """A call of a Client that did not end with the service's answer.

    str(error) is the library's one line for a person, e.g.
    "connect to 127.0.0.1:47001: refused (ECONNREFUSED)". Attributes:
    status (Status), step (Step: where the call ended), errno (the system's
    error number, on Windows the Windows Sockets code; 0 if none), address
    (the address and port connected to or last tried, "" if none), message
    (also strerror, as for any OSError), elapsed (seconds) and
    classic_result (what Library would have returned for the same
    exchange). Each status has its own subclass. TimedOut, Refused, Closed
    and Unreachable are also Python's TimeoutError, ConnectionRefusedError,
    ConnectionResetError and ConnectionError, so code that catches those
    (as it would for a socket) catches these too.
    """

    def __init__(self, message: str, status: Status, step: Step, errno: int = 0, address: str = "",
                 elapsed: float = 0.0, classic_result: int = 0):
        # OSError's (errno, strerror) form sets both attributes.
        super().__init__(errno, message)
        self.message = message
        self.status = status
        self.step = step
        self.address = address
        self.elapsed = elapsed
        self.classic_result = classic_result

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[Any, ...]:
        # Exception's own reduction calls the class with args alone, which
        # lacks status and step: a copy, or an error pickled back from a
        # worker process, would fail to be made.
        return (type(self), (self.message, self.status, self.step, self.errno, self.address, self.elapsed,
                             self.classic_result), self.__dict__)


class NoService(RequestError):
    """No port was given and the services database has no "KAVONDREX"/tcp entry."""


class Unresolved(RequestError):
    """The host name has no address (of the Client's family)."""


class Refused(RequestError, ConnectionRefusedError):
    """Every address of the host refused the connection."""


class Unreachable(RequestError, ConnectionError):
    """No route to the host or its network."""


class TimedOut(RequestError, TimeoutError):
    """A limit ran out: the connect's, a wait's, or the whole call's."""


class Cancelled(RequestError):
    """The call's CancelToken was triggered."""


class Closed(RequestError, ConnectionResetError):
    """The peer closed or reset the connection before the reply was complete."""


class BadReply(RequestError):
    """The reply had the wrong type or body length."""


class SystemFailure(RequestError):
    """Any other failure of the platform (see errno)."""


_ERRORS = {Status.NO_SERVICE: NoService, Status.UNRESOLVED: Unresolved, Status.REFUSED: Refused,
           Status.UNREACHABLE: Unreachable, Status.TIMED_OUT: TimedOut, Status.CANCELLED: Cancelled,
           Status.CLOSED: Closed, Status.BAD_REPLY: BadReply, Status.SYSTEM: SystemFailure}


class _Options(ctypes.Structure):
    # rvz_options of rovuzozivoze_ext.h, field for field.
    _fields_ = [("size", ctypes.c_size_t), ("host", ctypes.c_char_p), ("port", ctypes.c_uint),
                ("family", ctypes.c_int), ("timeout_ms", ctypes.c_uint32), ("connect_timeout_ms", ctypes.c_uint32),
                ("io_timeout_ms", ctypes.c_uint32), ("close_pause_ms", ctypes.c_uint32), ("cancel", ctypes.c_void_p)]


class _Outcome(ctypes.Structure):
    # rvz_outcome of rovuzozivoze_ext.h, field for field (C enums are ints).
    _fields_ = [("status", ctypes.c_int), ("step", ctypes.c_int), ("value", ctypes.c_int32),
                ("reply_type", ctypes.c_uint32), ("system_error", ctypes.c_int), ("classic_result", ctypes.c_int),
                ("elapsed_ms", ctypes.c_uint32), ("address", ctypes.c_char * 64), ("message", ctypes.c_char * 256)]


class _Ext:
    """librovuzozivoze-ext, loaded, with its functions' C signatures."""

    def __init__(self, lib: ctypes.CDLL):
        self.lib = lib
        options = ctypes.POINTER(_Options)
        outcome = ctypes.POINTER(_Outcome)
        text = [ctypes.c_char_p, ctypes.c_size_t]
        self.options_init = self._function("rvz_options_init", None, [options])
        self.cancel_new = self._function("rvz_cancel_new", ctypes.c_void_p, [])
        self.cancel_trigger = self._function("rvz_cancel_trigger", None, [ctypes.c_void_p])
        self.cancel_reset = self._function("rvz_cancel_reset", None, [ctypes.c_void_p])
        self.cancel_free = self._function("rvz_cancel_free", None, [ctypes.c_void_p])
        self.remote_request = self._function("rvz_remote_request", ctypes.c_int,
                                             [options, ctypes.c_int] + text * 3 + [ctypes.c_int, ctypes.c_int, outcome])
        self.test_send = self._function("rvz_test_send", ctypes.c_int, [options] + [ctypes.c_int32] * 4 + [outcome])
        self.status_name = self._function("rvz_status_name", ctypes.c_char_p, [ctypes.c_int])
        self.step_name = self._function("rvz_step_name", ctypes.c_char_p, [ctypes.c_int])
        self.version = self._function("rvz_version", ctypes.c_char_p, [])
        # The event-loop interface; a handle and a request's `user` are
        # pointers to C, passed as integers (`user` is a small id, never a
        # Python object).
        handle = ctypes.c_void_p
        self.multi_new = self._function("rvz_multi_new", handle, [])
        self.multi_free = self._function("rvz_multi_free", None, [handle])
        self.multi_remote_request = self._function(
            "rvz_multi_remote_request", ctypes.c_int,
            [handle, options, ctypes.c_int] + text * 3 + [ctypes.c_int, ctypes.c_int, ctypes.c_void_p])
        self.multi_test_send = self._function("rvz_multi_test_send", ctypes.c_int,
                                              [handle, options] + [ctypes.c_int32] * 4 + [ctypes.c_void_p])
        self.multi_fd = self._function("rvz_multi_fd", ctypes.c_int, [handle])
        self.multi_timeout_ms = self._function("rvz_multi_timeout_ms", ctypes.c_int, [handle])
        self.multi_perform = self._function("rvz_multi_perform", None, [handle])
        self.multi_wait = self._function("rvz_multi_wait", ctypes.c_int, [handle, ctypes.c_int])
        self.multi_next = self._function("rvz_multi_next", ctypes.c_int,
                                         [handle, outcome, ctypes.POINTER(ctypes.c_void_p)])
        self.multi_running = self._function("rvz_multi_running", ctypes.c_size_t, [handle])
        self.multi_cancel = self._function("rvz_multi_cancel", ctypes.c_int, [handle, ctypes.c_void_p])
        # The library sets `size` to its own sizeof(rvz_options): another
        # value means this module's layout is not the library's.
        probe = _Options()
        self.options_init(ctypes.byref(probe))
        if probe.size != ctypes.sizeof(_Options):
            raise OSError(f"{lib._name}: rvz_options is {probe.size} bytes there, {ctypes.sizeof(_Options)} here; "
                          "this wrapper does not match the library")

    def _function(self, name: str, restype: Any, argtypes: List[Any]) -> _CFunction:
        function = getattr(self.lib, name)
        function.restype = restype
        function.argtypes = argtypes
        return function


_ext_lock = threading.Lock()
_ext_loaded: Dict[int, _Ext] = {}


def _ext_library(path: Optional[str]) -> _Ext:
    """The second interface's library at `path` (None: the usual search),
    one _Ext per loaded library, so that tokens and clients can be matched."""
    lib = _load(path, "librovuzozivoze-ext", "ROVUZOZIVOZE_EXT_LIBRARY", "ext_library", EXT_SONAME)
    with _ext_lock:
        ext = _ext_loaded.get(lib._handle)
        if ext is None:
            ext = _ext_loaded[lib._handle] = _Ext(lib)
        return ext


class CancelToken:
    """A cancel token of librovuzozivoze-ext: passed to calls of a Client,
    cancel() (or trigger(), the same) ends every one of them that is
    waiting within about 50 ms with Cancelled (its connection closed); a
    call started with the token cancelled sends nothing and raises
    Cancelled at once. The cancelled property says whether it is.

    CancelToken(path=None): path as for Client; a token serves the Clients
    of the same library. cancel() may be called from any thread or from a
    Python signal handler (a call on the main thread lets the handlers
    run); reset() makes the token uncancelled again and only while no call
    uses it. close() (or the end of a with block, or the token being
    collected) releases it; a call still using it keeps it until the call
    returns, and cancel() still ends that call::

        with CancelToken() as token:
            threading.Timer(1.0, token.cancel).start()
            client.remote_request(3, cancel=token)   # Cancelled after 1 s
    """

    def __init__(self, path: Optional[str] = None):
        self._open(_ext_library(path))

    @classmethod
    def _of(cls, ext: _Ext) -> "CancelToken":
        token = cls.__new__(cls)
        token._open(ext)
        return token

    def _open(self, ext: _Ext) -> None:
        self._ext = ext
        self._lock = threading.RLock()
        self._users = 0
        self._pending_free = None
        # Whether trigger() came after the last reset(), and the tokens of
        # the calls on the main thread that use this one (each waits on a
        # token of its own, which trigger() triggers too).
        self._triggered = False
        self._linked: Set[int] = set()
        self._handle = ext.cancel_new()
        if not self._handle:
            raise OSError("rvz_cancel_new failed: out of memory or descriptors")

    def cancel(self) -> None:
        """Ends the calls waiting on this token (and those started with it),
        also after close() while a call still uses it."""
        self.trigger()

    def trigger(self) -> None:
        """cancel() by its older name."""
        with self._lock:
            self._triggered = True
            handle = self._handle or self._pending_free
            if handle:
                self._ext.cancel_trigger(handle)
            for linked in self._linked:
                self._ext.cancel_trigger(linked)

    def reset(self) -> None:
        """Makes the token untriggered again; RuntimeError while a call uses it."""
        with self._lock:
            if not self._handle:
                raise ValueError("the cancel token is closed")
            if self._users:
                raise RuntimeError("the cancel token is in use by a call")
            self._ext.cancel_reset(self._handle)
            self._triggered = False

    def close(self) -> None:
        """Releases the token (once the calls using it have returned)."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle and not self._users:
                self._ext.cancel_free(handle)
            elif handle:
                self._pending_free = handle

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return not self._handle

    @property
    def cancelled(self) -> bool:
        """True from cancel() (or trigger()) until reset()."""
        with self._lock:
            return self._triggered

    def __enter__(self) -> "CancelToken":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        # Only a token nobody holds is collected, so no call uses it.
        if getattr(self, "_handle", None):
            self._ext.cancel_free(self._handle)
            self._handle = None

    def _acquire(self, ext: _Ext) -> int:
        with self._lock:
            if ext is not self._ext:
                raise ValueError("cancel: the token belongs to another copy of librovuzozivoze-ext")
            if not self._handle:
                raise ValueError("cancel: the token is closed")
            self._users += 1
            return int(self._handle)

    def _link(self, ext: _Ext, handle: int) -> None:
        """Makes trigger() trigger `handle`, a call's own token, too (at once
        if this token is triggered), until _unlink(handle)."""
        with self._lock:
            self._acquire(ext)
            self._linked.add(handle)
            if self._triggered:
                self._ext.cancel_trigger(handle)

    def _unlink(self, handle: int) -> None:
        with self._lock:
            self._linked.discard(handle)
            self._release()

    def _release(self) -> None:
        with self._lock:
            self._users -= 1
            pending = self._pending_free
            if pending and not self._users:
                self._pending_free = None
                self._ext.cancel_free(pending)


def _seconds_ms(name: str, seconds: Any, allow_zero: bool = False) -> int:
    """A limit in seconds as the options' milliseconds, rounded up so that a
    small limit does not become 0 (which means none)."""
    if isinstance(seconds, bool) or not isinstance(seconds, numbers.Real):
        raise TypeError(f"{name} must be a number of seconds or None, not {type(seconds).__name__}")
    ms = float(seconds) * 1000.0
    if not math.isfinite(ms) or ms < 0 or (ms == 0 and not allow_zero) or math.ceil(ms) > 0xFFFFFFFF:
        least = "0" if allow_zero else "above 0"
        raise ValueError(f"{name} = {seconds!r} is not a number of seconds from {least} to {0xFFFFFFFF / 1000} "
                         "(None: no limit of its own)")
    return math.ceil(ms)


def _in_range(name: str, value: Any, low: int, high: int) -> int:
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} = {number} is outside {low}..{high}")
    return number


_INT32_MIN = -(1 << 31)
_INT32_MAX = (1 << 31) - 1


class Client:
    """Requests through librovuzozivoze-ext, with the caller's limits.

    Client(host=None, port=None, timeout=None, connect_timeout=None,
           family=Family.ANY, io_timeout=300.0, close_pause=0.1,
           encoding="utf-8", path=None)

    host: a host name, IPv4 or IPv6 literal ("::1"), str (encoded) or bytes;
    None or "" is localhost. Every address it resolves to, of `family`, is
    tried in turn until one accepts.
    port: 1..65535, used directly; None: the services entry "KAVONDREX"/tcp.
    timeout: seconds for the whole call, the pause after the close included
    (it then returns within that and 50 ms); None: no limit of its own.
    connect_timeout: seconds for each address tried; None: the system's.
    io_timeout: seconds for each wait to send and for each piece of the
    reply; None: no limit.
    close_pause: seconds of pause after the connection is closed (0: none).
    encoding: how str texts and hosts become bytes.
    path: the shared object to load. Without it, as for Library: the
    wheel's own copy, the file named by the environment variable
    ROVUZOZIVOZE_EXT_LIBRARY, the library CMake's install recorded, then the
    SONAME librovuzozivoze-ext.so.1 (rovuzozivoze-ext.dll on Windows).

    Calls block on the calling thread (the GIL is released meanwhile); any
    number of threads may use one Client at once. On the main thread the
    call waits so that Python runs its signal handlers: one that raises
    (KeyboardInterrupt for Ctrl-C) ends the call, its connection closed
    within about 50 ms, and the exception comes out of it; one that
    triggers the call's CancelToken ends it with Cancelled. A failure raises the
    RequestError subclass of its status; a bad argument raises ValueError
    (TypeError for one of another type) naming it, and nothing is sent.

    remote_request_async and test_send_async are the same calls awaited on
    the running asyncio loop, any number at once without a thread of their
    own; the loop's handle is freed when the loop shuts down.
    """

    def __init__(self, host: Text = None, port: Optional[int] = None, timeout: Optional[float] = None,
                 connect_timeout: Optional[float] = None, family: Family = Family.ANY,
                 io_timeout: Optional[float] = 300.0, close_pause: float = 0.1, encoding: str = "utf-8",
                 path: Optional[str] = None):
        self.encoding = encoding
        self._host = _c_text("host", self._bytes("host", host))
        self._port = 0 if port is None else _in_range("port", port, 1, 65535)
        self._timeout_ms = 0 if timeout is None else _seconds_ms("timeout", timeout)
        self._connect_timeout_ms = 0 if connect_timeout is None else _seconds_ms("connect_timeout", connect_timeout)
        self._io_timeout_ms = 0 if io_timeout is None else _seconds_ms("io_timeout", io_timeout)
        self._close_pause_ms = _seconds_ms("close_pause", close_pause, allow_zero=True)
        try:
            self._family = Family(_in_range("family", family, -(1 << 31), (1 << 31) - 1))
        except ValueError:
            raise ValueError(f"family = {family!r} is not Family.ANY, Family.IPV4 or Family.IPV6") from None
        self._ext = _ext_library(path)

    @property
    def library_version(self) -> str:
        """The loaded librovuzozivoze-ext's version, e.g. "1.1.0"."""
        return str(self._ext.version().decode("ascii", "replace"))

    def remote_request(self, selector: int, text1: Text = "", text2: Text = "", text3: Text = "",
                       byte1: int = 0, byte2: int = 0, cancel: Optional[CancelToken] = None) -> int:
        """Sends a remote request and returns the service's answer.

        selector: 1..8. text1, text2, text3: bytes (sent as they are, zero
        bytes included) or str (encoded), None is empty. byte1, byte2: 0..255.
        cancel: a CancelToken that may end the call from another thread.
        Raises ValueError naming the argument for one out of range (or
        texts too long for one frame), nothing sent; a RequestError
        subclass for a failure of the exchange.
        """
        return self._call(self._remote_arguments(selector, text1, text2, text3, byte1, byte2), cancel)

    def test_send(self, v1: int, v2: int, v3: int, v4: int, cancel: Optional[CancelToken] = None) -> bool:
        """Sends a test-send of four 32-bit integers; True when the service
        accepted them (answered 0), False when it answered anything else.

        Raises ValueError naming the value for one outside the 32-bit
        range, nothing sent; a RequestError subclass for a failure of the
        exchange.
        """
        return self._call(self._test_arguments(v1, v2, v3, v4), cancel) == 0

    async def remote_request_async(self, selector: int, text1: Text = "", text2: Text = "", text3: Text = "",
                                   byte1: int = 0, byte2: int = 0, cancel: Optional[CancelToken] = None) -> int:
        """remote_request, awaited: same arguments, same answer, same
        exceptions. The request runs on the running event loop itself (one
        handle of the library's event-loop interface per loop, watched by
        the loop), so any number of awaits share the loop's thread and
        start no thread of their own. Cancelling the awaiting task ends
        the request at once (its connection is closed on the loop's next
        turn) and raises asyncio.CancelledError; `cancel` ends it with
        Cancelled, as for the blocking call. Where the loop cannot watch a
        descriptor (Windows' proactor loop) one thread per loop drives the
        requests instead."""
        return await self._call_async(self._remote_arguments(selector, text1, text2, text3, byte1, byte2), cancel)

    async def test_send_async(self, v1: int, v2: int, v3: int, v4: int,
                              cancel: Optional[CancelToken] = None) -> bool:
        """test_send, awaited, on the running loop as remote_request_async is."""
        return await self._call_async(self._test_arguments(v1, v2, v3, v4), cancel) == 0

    def _bytes(self, name: str, text: Text) -> Optional[bytes]:
        if text is None or isinstance(text, bytes):
            return text
        if not isinstance(text, str):
            raise TypeError(f"{name} must be str, bytes or None, not {type(text).__name__}")
        return text.encode(self.encoding)

    def _remote_arguments(self, selector: int, text1: Text, text2: Text, text3: Text, byte1: int,
                          byte2: int) -> _Prepared:
        arguments: List[Any] = [_in_range("selector", selector, 1, 8)]
        for name, text in (("text1", text1), ("text2", text2), ("text3", text3)):
            data = self._bytes(name, text) or b""
            arguments += [data, len(data)]
        arguments += [_in_range("byte1", byte1, 0, 255), _in_range("byte2", byte2, 0, 255)]
        return self._ext.remote_request, self._ext.multi_remote_request, arguments

    def _test_arguments(self, v1: int, v2: int, v3: int, v4: int) -> _Prepared:
        values: List[Any] = [_in_range(name, value, _INT32_MIN, _INT32_MAX)
                  for name, value in (("v1", v1), ("v2", v2), ("v3", v3), ("v4", v4))]
        return self._ext.test_send, self._ext.multi_test_send, values

    def _options(self, cancel: Optional[CancelToken]) -> _Options:
        """A call's options; `cancel` checked, not yet set."""
        if cancel is not None and not isinstance(cancel, CancelToken):
            raise TypeError(f"cancel must be a CancelToken or None, not {type(cancel).__name__}")
        options = _Options()
        self._ext.options_init(ctypes.byref(options))
        options.host = self._host
        options.port = self._port
        options.family = int(self._family)
        options.timeout_ms = self._timeout_ms
        options.connect_timeout_ms = self._connect_timeout_ms
        options.io_timeout_ms = self._io_timeout_ms
        options.close_pause_ms = self._close_pause_ms
        return options

    def _call(self, prepared: _Prepared, cancel: Optional[CancelToken]) -> int:
        """One blocking call of the library; the answer, or the failure raised."""
        function, _, arguments = prepared
        options = self._options(cancel)
        outcome = _Outcome()
        if threading.current_thread() is threading.main_thread():
            status = self._call_interruptible(function, arguments, options, outcome, cancel)
        elif cancel is None:
            status = function(ctypes.byref(options), *arguments, ctypes.byref(outcome))
        else:
            options.cancel = cancel._acquire(self._ext)
            try:
                status = function(ctypes.byref(options), *arguments, ctypes.byref(outcome))
            finally:
                cancel._release()
        if status == 0:
            return int(outcome.value)
        raise _error(outcome)

    def _call_interruptible(self, function: _CFunction, arguments: List[Any], options: _Options, outcome: _Outcome,
                            cancel: Optional[CancelToken]) -> int:
        """The call on a thread of its own, with a token of its own, while
        the main thread waits in short slices: Python runs signal handlers
        on the main thread only, between its own steps, so a main thread
        inside the library would hold them back until the call returned.
        An exception raised meanwhile (by a handler) triggers the token,
        waits for the call to end, and goes on."""
        token = CancelToken._of(self._ext)
        try:
            if cancel is not None:
                cancel._link(self._ext, token._handle)
            try:
                options.cancel = token._handle
                ended: Dict[str, Any] = {}
                finished = threading.Event()

                def work() -> None:
                    try:
                        ended["status"] = function(ctypes.byref(options), *arguments, ctypes.byref(outcome))
                    except BaseException as error:  # carried to the waiting thread
                        ended["error"] = error
                    finally:
                        finished.set()

                # The wait is on an Event, not on Thread.join: a join broken
                # by an exception can leave the thread counted as running.
                worker = threading.Thread(target=work, name="rovuzozivoze call", daemon=True)
                # A signal handler raising inside start() (its wait for the
                # thread to run) would leave the call running untriggered:
                # signals are held back until the try below can catch them.
                held = _hold_signals()
                try:
                    worker.start()
                except BaseException:
                    _release_signals(held)
                    raise
                try:
                    _release_signals(held)
                    # Slices: on Windows a wait of the main thread is not
                    # broken by Ctrl-C.
                    while not finished.wait(_WAIT_SLICE):
                        pass
                except BaseException:
                    token.trigger()
                    _wait_uninterrupted(finished)
                    raise
                finally:
                    worker.join()  # it has returned from the library: a moment
            finally:
                if cancel is not None:
                    cancel._unlink(token._handle)
        finally:
            token.close()
        if "error" in ended:
            raise ended["error"]
        return int(ended["status"])

    async def _call_async(self, prepared: _Prepared, cancel: Optional[CancelToken]) -> int:
        _, multi_function, arguments = prepared
        options = self._options(cancel)
        return await _LoopDriver.of(self._ext, asyncio.get_running_loop()).start(multi_function, arguments,
                                                                                  options, cancel)


# A thread's signal mask, as pthread_sigmask gives it.
_SignalMask = Set[Union[int, signal.Signals]]

# How long the main thread waits for a call at a time, in seconds.
_WAIT_SLICE = 0.05


def _hold_signals() -> Optional[_SignalMask]:
    """Blocks every signal on this thread; what _release_signals takes back.
    None where signals cannot be masked (Windows: Ctrl-C does not break a
    wait there)."""
    if not hasattr(signal, "pthread_sigmask"):
        return None
    return signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())


def _release_signals(held: Optional[_SignalMask]) -> None:
    """Restores the mask _hold_signals saved; a signal held meanwhile runs
    its handler now."""
    if held is not None:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def _wait_uninterrupted(finished: threading.Event) -> None:
    """Waits for `finished`; an exception a signal handler raises meanwhile
    (a second Ctrl-C) is dropped: the first is already on its way."""
    while not finished.is_set():
        try:
            finished.wait(_WAIT_SLICE)
        except BaseException:
            continue


def _error(outcome: _Outcome) -> Exception:
    """The exception for a call that did not end with RVZ_ANSWERED."""
    message = outcome.message.decode("utf-8", "replace")
    if not 0 <= outcome.status < len(_STATUSES) or not 0 <= outcome.step < len(_STEPS):
        return SystemFailure(f"unknown status {outcome.status} at step {outcome.step}: {message}", Status.SYSTEM,
                             Step.ARGUMENTS, outcome.system_error)
    status = _STATUSES[outcome.status]
    if status is Status.BAD_ARGUMENT:
        return ValueError(message)
    return _ERRORS[status](message, status, _STEPS[outcome.step], outcome.system_error,
                           outcome.address.decode("utf-8", "replace"), outcome.elapsed_ms / 1000.0,
                           outcome.classic_result)


def _result(outcome: _Outcome) -> Tuple[bool, Any]:
    """(True, the answer) or (False, the exception the blocking call raises)."""
    if outcome.status == 0:
        return True, outcome.value
    return False, _error(outcome)


# How long the fallback thread waits in the library at a time, in
# milliseconds: a request handed to it meanwhile starts at the slice's end
# (the library's wait cannot be woken from outside).
_FALLBACK_SLICE_MS = 20


class _Awaited:
    """One awaited request: its future and, where it needs one, a token of
    its own: with the caller's token (linked to it), or on the fallback's
    thread (where the loop cannot reach the handle). Otherwise cancelling
    the future cancels the request on the handle (rvz_multi_cancel), which
    costs no descriptor."""

    __slots__ = ("future", "token", "cancel", "driver", "ident")

    def __init__(self, future: "asyncio.Future[int]", token: Optional[CancelToken], cancel: Optional[CancelToken],
                 driver: "_LoopDriver", ident: int):
        self.future = future
        self.token = token
        self.cancel = cancel
        self.driver = weakref.ref(driver)
        self.ident = ident

    def cancelled(self, future: "asyncio.Future[int]") -> None:
        # The request ends at once; its outcome (cancelled) still comes out,
        # after which its token, if any, is freed, and is dropped.
        if not future.cancelled():
            return
        if self.token is not None:
            self.token.trigger()
            return
        driver = self.driver()
        if driver is not None:
            driver._cancel(self.ident)

    def release(self) -> None:
        """Once the request's outcome is out (or its handle freed): nothing
        uses its token any more."""
        if self.token is None:
            return
        if self.cancel is not None:
            self.cancel._unlink(self.token._handle)
            self.cancel = None
        self.token.close()


def _step(awaitable: Awaitable[None]) -> None:
    """Runs an async generator's asend() or aclose() to its first suspension
    (StopIteration once it is through), outside any loop."""
    cast("Coroutine[Any, Any, None]", awaitable).send(None)


class _LoopDriver:
    """The awaited requests of one event loop (and one loaded library) on one
    rvz_multi handle. The loop watches the handle's descriptor and a timer
    set from rvz_multi_timeout_ms, calls rvz_multi_perform when either
    fires, and each outcome resolves its request's future: no thread. Where
    the loop cannot watch a descriptor, a thread of the driver's own holds
    the handle while requests run, waits in rvz_multi_wait and hands the
    outcomes back with call_soon_threadsafe. The handle is freed when the
    loop shuts down (asyncio.run, asyncio.Runner: the loop closes its async
    generators, one of which is the driver's) or is collected."""

    _lock = threading.Lock()
    _drivers: "weakref.WeakKeyDictionary[asyncio.AbstractEventLoop, Dict[_Ext, _LoopDriver]]" = \
        weakref.WeakKeyDictionary()  # loop -> {_Ext: _LoopDriver}

    @classmethod
    def of(cls, ext: _Ext, loop: asyncio.AbstractEventLoop) -> "_LoopDriver":
        """The running loop's driver for `ext`, made on first use."""
        with cls._lock:
            driver = cls._drivers.get(loop, {}).get(ext)
        if driver is None:
            driver = cls(ext, loop)
            with cls._lock:
                cls._drivers.setdefault(loop, {})[ext] = driver
        return driver

    def __init__(self, ext: _Ext, loop: asyncio.AbstractEventLoop):
        self._ext = ext
        # Weak: the driver lives in the map as long as its loop, not longer.
        self._loop = weakref.ref(loop)
        self._pending: Dict[int, _Awaited] = {}  # id (the request's `user`) -> _Awaited
        self._next_id = 0
        self._closed = False
        self._timer: Optional[asyncio.TimerHandle] = None
        self._perform_soon = False
        self._outcome = _Outcome()
        self._user = ctypes.c_void_p()
        self._fd: Optional[int] = None
        self._shutdown: Optional[AsyncGenerator[None, None]] = None
        # The fallback's: requests for its thread to start, the thread while
        # it runs, and whether it is to stop.
        self._handoff = threading.Lock()
        self._starts: List[Tuple[_CFunction, List[Any], _Options, int]] = []
        self._thread: Optional[threading.Thread] = None
        self._closing = False
        self._multi = ext.multi_new()
        if not self._multi:
            raise OSError("rvz_multi_new failed: out of memory or descriptors")
        try:
            fd = ext.multi_fd(self._multi)
            if fd >= 0:
                try:
                    loop.add_reader(fd, self._perform)
                    self._fd = fd
                except NotImplementedError:
                    pass  # the proactor loop: the fallback thread
        except BaseException:
            self.close()
            raise
        # Advanced to its first yield here, on the loop: the loop now knows
        # it, and closing it at the loop's shutdown closes the driver.
        self._shutdown = _LoopDriver._until_shutdown(weakref.ref(self))
        try:
            _step(self._shutdown.asend(None))
        except StopIteration:
            pass

    @staticmethod
    async def _until_shutdown(driver_ref: "weakref.ReferenceType[_LoopDriver]") -> AsyncGenerator[None, None]:
        try:
            yield
        finally:
            driver = driver_ref()
            if driver is not None:
                driver._shutdown = None  # running now: not to be closed again
                driver.close()

    def start(self, function: _CFunction, arguments: List[Any], options: _Options,
              cancel: Optional[CancelToken]) -> "asyncio.Future[int]":
        """Starts a request (`function` rvz_multi_remote_request or
        rvz_multi_test_send); the future of its answer."""
        if self._closed:
            raise RuntimeError("the event loop is shutting down")
        token = None
        if cancel is not None or self._fd is None:
            token = CancelToken._of(self._ext)
            try:
                if cancel is not None:
                    cancel._link(self._ext, token._handle)
            except BaseException:
                token.close()
                raise
        options.cancel = token._handle if token is not None else None
        self._next_id += 1
        ident = self._next_id
        awaited = _Awaited(self._live_loop().create_future(), token, cancel, self, ident)
        self._pending[ident] = awaited
        if self._fd is None:
            self._hand_over(function, arguments, options, ident)
        elif function(self._multi, ctypes.byref(options), *arguments, ident) != 0:
            del self._pending[ident]
            awaited.release()
            raise MemoryError("rvz_multi: out of memory")
        else:
            # Once for all the requests started in this turn of the loop: a
            # start may have queued an outcome or moved the timer.
            if not self._perform_soon:
                self._perform_soon = True
                self._live_loop().call_soon(self._perform)
        awaited.future.add_done_callback(awaited.cancelled)
        return awaited.future

    def _perform(self) -> None:
        self._perform_soon = False
        if self._closed:
            return
        ext, multi, outcome, user = self._ext, self._multi, self._outcome, self._user
        ext.multi_perform(multi)
        while ext.multi_next(multi, ctypes.byref(outcome), ctypes.byref(user)):
            self._settle(user.value or 0, *_result(outcome))
        self._arm()

    def _cancel(self, ident: int) -> None:
        """Cancels one request on the handle, on the loop's thread."""
        if self._closed or self._fd is None:
            return
        if self._ext.multi_cancel(self._multi, ident) and not self._perform_soon:
            self._perform_soon = True
            self._live_loop().call_soon(self._perform)

    def _on_timer(self) -> None:
        self._timer = None
        self._perform()

    def _arm(self) -> None:
        """The timer, at the handle's next deadline."""
        ms = self._ext.multi_timeout_ms(self._multi)
        timer = self._timer
        if ms < 0:
            if timer is not None:
                timer.cancel()
                self._timer = None
            return
        loop = self._live_loop()
        due = loop.time() + ms / 1000.0
        if timer is not None:
            if timer.when() <= due:
                return  # an earlier perform does no harm, and sets it again
            timer.cancel()
        self._timer = loop.call_at(due, self._on_timer)

    def _live_loop(self) -> asyncio.AbstractEventLoop:
        """The loop, which is alive whenever it runs the driver."""
        loop = self._loop()
        if loop is None:
            raise RuntimeError("the event loop is gone")
        return loop

    def _settle(self, ident: int, ok: bool, payload: Any) -> None:
        awaited = self._pending.pop(ident, None)
        if awaited is None:
            return
        awaited.release()
        future = awaited.future
        if future.done():
            return  # cancelled: the outcome is of no interest now
        if ok:
            future.set_result(payload)
        else:
            future.set_exception(payload)

    def _settle_all(self, ended: List[_Ended]) -> None:
        if not self._closed:
            for item in ended:
                self._settle(*item)

    # The fallback: a thread of its own drives the handle.

    def _hand_over(self, function: _CFunction, arguments: List[Any], options: _Options, ident: int) -> None:
        with self._handoff:
            self._starts.append((function, arguments, options, ident))
            if self._thread is None:
                self._thread = threading.Thread(target=self._drive, name="rovuzozivoze loop", daemon=True)
                self._thread.start()

    def _drive(self) -> None:
        """Owns the handle until no request runs (or the driver closes)."""
        ext, multi = self._ext, self._multi
        outcome, user = _Outcome(), ctypes.c_void_p()
        while True:
            with self._handoff:
                starts, self._starts = self._starts, []
                if self._closing or not (starts or ext.multi_running(multi)):
                    self._thread = None
                    return
            ended: List[_Ended] = []
            for function, arguments, options, ident in starts:
                if function(multi, ctypes.byref(options), *arguments, ident) != 0:
                    ended.append((ident, False, MemoryError("rvz_multi: out of memory")))
            ext.multi_wait(multi, _FALLBACK_SLICE_MS)
            while ext.multi_next(multi, ctypes.byref(outcome), ctypes.byref(user)):
                ended.append((user.value or 0,) + _result(outcome))
            if ended:
                self._hand_back(ended)

    def _hand_back(self, ended: List[_Ended]) -> None:
        loop = self._loop()
        try:
            if loop is None:
                raise RuntimeError("the event loop is gone")
            loop.call_soon_threadsafe(self._settle_all, ended)
        except RuntimeError:
            # The loop closed without shutting down: nobody awaits these.
            for ident, _, _ in ended:
                awaited = self._pending.pop(ident, None)
                if awaited is not None:
                    awaited.release()

    def close(self) -> None:
        """Ends the requests still running (sockets closed, no outcomes),
        then frees the handle and their tokens; their futures are cancelled.
        On the loop's thread, or once the loop is gone."""
        if self._closed:
            return
        self._closed = True
        loop = self._loop()
        if loop is not None:
            with _LoopDriver._lock:
                drivers = _LoopDriver._drivers.get(loop)
                if drivers is not None and drivers.get(self._ext) is self:
                    del drivers[self._ext]
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None
        if self._fd is not None and loop is not None and not loop.is_closed():
            loop.remove_reader(self._fd)
        with self._handoff:
            self._closing = True
            thread = self._thread
        if thread is not None and thread is not threading.current_thread():
            thread.join()  # out of the library within a slice
        if self._multi:
            self._ext.multi_free(self._multi)
            self._multi = None
        pending, self._pending = self._pending, {}
        for awaited in pending.values():
            awaited.release()
        if loop is not None and not loop.is_closed():
            for awaited in pending.values():
                awaited.future.cancel()
        shutdown, self._shutdown = self._shutdown, None
        if shutdown is not None:
            # Closed here, so that it is not left for the loop to close
            # (which may no longer run).
            try:
                _step(shutdown.aclose())
            except (StopIteration, RuntimeError):
                pass

    def __del__(self) -> None:
        if getattr(self, "_multi", None):
            self.close()
