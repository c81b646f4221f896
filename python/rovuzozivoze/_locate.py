# SPDX-License-Identifier: MIT
"""Where the package finds the shared libraries and the stand-in service.

In order: the copies a wheel carries in the package's _libs folder; the
file an environment variable names; the path CMake's install recorded in
_installed.json beside these modules; then the loader (by SONAME) or PATH.
"""

import json
import os
from typing import Iterator, Optional

PACKAGE = os.path.dirname(os.path.abspath(__file__))
BUNDLED = os.path.join(PACKAGE, "_libs")
"""The folder of the libraries and the service a wheel carries."""
RECORDED = os.path.join(PACKAGE, "_installed.json")
"""The paths CMake's install wrote: {"library": ..., "ext_library": ..., "server": ...},
each relative to the package's folder or absolute."""


def recorded(key: str) -> Optional[str]:
    """The installed file `key` as the install recorded it, or None."""
    try:
        with open(RECORDED, encoding="utf-8") as text:
            paths = json.load(text)
    except FileNotFoundError:
        return None
    path = paths.get(key) if isinstance(paths, dict) else None
    if not isinstance(path, str) or not path:
        return None
    return os.path.normpath(os.path.join(PACKAGE, path))


def bundled(filename: str) -> Optional[str]:
    """The wheel's own copy of `filename`, or None."""
    path = os.path.join(BUNDLED, filename)
    return path if os.path.isfile(path) else None


def candidates(filename: str, variable: str, key: str) -> Iterator[str]:
    """The paths to try for `filename` before the loader's or PATH's own search."""
    own = bundled(filename)
    if own is not None:
        yield own
    explicit = os.environ.get(variable)
    if explicit:
        yield explicit
    installed = recorded(key)
    if installed is not None:
        yield installed
