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
them. The shared object is found by its SONAME, librovuzozivoze.so.1; see
Library for where else it looks.
"""

# SPDX-License-Identifier: MIT

import ctypes
import enum
import os
import sys
from dataclasses import dataclass
from typing import Optional, Union

__all__ = ["Failure", "Library", "RemoteOutcome", "SONAME", "Text"]

SONAME = "rovuzozivoze.dll" if sys.platform == "win32" else "librovuzozivoze.so.1"

# Set by the install to the library's path relative to this file, so that an
# installed wrapper finds the library installed with it, wherever the tree is.
_INSTALLED_LIBRARY: Optional[str] = None

Text = Union[str, bytes, None]
"""A text argument: bytes are sent as they are, str is encoded, None is empty."""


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
            raise ValueError(f"no service answer: {self.failure.name}")
        return self.code


def _candidates():
    explicit = os.environ.get("ROVUZOZIVOZE_LIBRARY")
    if explicit:
        yield explicit
    if _INSTALLED_LIBRARY:
        yield os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _INSTALLED_LIBRARY))
    yield SONAME


def _load(path: Optional[str]) -> ctypes.CDLL:
    if path:
        return ctypes.CDLL(path)
    errors = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(f"{candidate}: {error}")
    raise OSError("librovuzozivoze not found; tried " + "; ".join(errors) +
                  " (install it, run ldconfig, or set ROVUZOZIVOZE_LIBRARY or LD_LIBRARY_PATH)")


class Library:
    """The loaded shared library.

    Library(path=None, encoding="utf-8")

    path: the shared object to load. Without it the wrapper tries, in
    order, the file named by the environment variable ROVUZOZIVOZE_LIBRARY,
    the library installed beside this module (when the module was
    installed), and the SONAME librovuzozivoze.so.1 through the system's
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

    def _bytes(self, text: Text) -> Optional[bytes]:
        if text is None or isinstance(text, bytes):
            return text
        return text.encode(self.encoding)

    def remote_request(self, selector: int, text1: Text = "", text2: Text = "", text3: Text = "",
                       host: Text = "", byte1: int = 0, byte2: int = 0) -> RemoteOutcome:
        """Sends a remote request and returns its RemoteOutcome.

        selector: 1 to 8 (anything else gives Failure.BAD_SELECTOR at once).
        text1, text2, text3: the three texts (bytes or str; None is empty).
        host: host name or dotted IPv4 address; "" or None is localhost.
        byte1, byte2: only their low 8 bits are sent.

        A text with a zero byte is cut there (the library takes C strings).
        Blocks for the whole round trip.
        """
        return RemoteOutcome(self._remote(selector, self._bytes(text1), self._bytes(host), self._bytes(text2),
                                          self._bytes(text3), byte1, byte2))

    def test_send(self, value1: int, value2: int, value3: int, value4: int, host: Text = "") -> bool:
        """Sends a test-send request with four 32-bit integers.

        Returns True when the service accepted them, False for a refusal or
        any failure (the library does not say which). host: as for
        remote_request, except that None is refused (False, nothing sent).
        Blocks for the whole round trip.
        """
        return self._test(self._bytes(host), value1, value2, value3, value4) == 0
