"""A typed wrapper over the rovuzozivoze shared library, loaded with ctypes.

    from rovuzozivoze import Library
    lib = Library()                     # finds librovuzozivoze.so.1
    outcome = lib.remote_request(3, text1="ab", text3="xyz", byte1=257, byte2=7)
    if outcome.ok:
        print(outcome.value)
"""

import ctypes
import ctypes.util
import enum
import os
from dataclasses import dataclass
from typing import Optional


class Failure(enum.Enum):
    """The library's failure codes (a service answer equal to one of these
    values cannot be told from the failure)."""

    BAD_SELECTOR = -1
    REQUEST_FAILED = 2
    NO_SERVICE_ENTRY = 8


@dataclass(frozen=True)
class RemoteOutcome:
    code: int

    @property
    def failure(self) -> Optional[Failure]:
        try:
            return Failure(self.code)
        except ValueError:
            return None

    @property
    def ok(self) -> bool:
        return self.failure is None

    @property
    def value(self) -> int:
        if not self.ok:
            raise ValueError(f"no service answer: {self.failure.name}")
        return self.code


def _find_library() -> str:
    explicit = os.environ.get("ROVUZOZIVOZE_LIBRARY")
    if explicit:
        return explicit
    found = ctypes.util.find_library("rovuzozivoze")
    return found or "librovuzozivoze.so.1"


def _text(value: Optional[str]) -> Optional[bytes]:
    # The library takes 8-bit text as it stands; Latin-1 maps str 1:1 to bytes.
    return None if value is None else value.encode("latin-1")


class Library:
    def __init__(self, path: Optional[str] = None):
        self._lib = ctypes.CDLL(path or _find_library())
        self._remote = self._lib.ZEPSimRemoteReq
        self._remote.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                 ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
        self._remote.restype = ctypes.c_int
        self._test = self._lib.ZEPMultsTestSendWin
        self._test.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 4
        self._test.restype = ctypes.c_int

    def remote_request(self, selector: int, text1: str = "", text2: str = "", text3: str = "",
                       host: str = "", byte1: int = 0, byte2: int = 0) -> RemoteOutcome:
        return RemoteOutcome(self._remote(selector, _text(text1), _text(host), _text(text2),
                                          _text(text3), byte1, byte2))

    def test_send(self, value1: int, value2: int, value3: int, value4: int, host: str = "") -> bool:
        """True when the service accepted the four values."""
        return self._test(_text(host), value1, value2, value3, value4) == 0
