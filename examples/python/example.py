# SPDX-License-Identifier: MIT
"""Makes one remote request and one test-send through the ctypes wrapper.

With the installed wrapper:

    python3 example.py

or with the build tree's copy and library:

    PYTHONPATH=build/tests/python ROVUZOZIVOZE_LIBRARY=build/rovuzozivoze/librovuzozivoze.so.1 \
        python3 examples/python/example.py
"""

import sys

from rovuzozivoze import Failure, Library


def main() -> int:
    lib = Library()
    outcome = lib.remote_request(3, text1="ab", text3="xyz", byte1=257, byte2=7)
    accepted = lib.test_send(1, 2, 3, -1)
    refused = lib.remote_request(9)
    print(f"Python through ctypes: remote request {outcome.code}, test-send {0 if accepted else -1}")
    return 0 if outcome.ok and outcome.value == 3 and accepted and refused.failure is Failure.BAD_SELECTOR else 1


if __name__ == "__main__":
    sys.exit(main())
