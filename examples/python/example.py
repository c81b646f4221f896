# SPDX-License-Identifier: MIT
"""Makes one remote request and one test-send through the ctypes wrapper,
first with Library (the classic library), then with Client (the second
interface, librovuzozivoze-ext), which raises an exception that says what
went wrong.

With the installed wrapper:

    python3 example.py

or with the build tree's copy and libraries:

    PYTHONPATH=python ROVUZOZIVOZE_LIBRARY=build/rovuzozivoze/librovuzozivoze.so.1 \\
        ROVUZOZIVOZE_EXT_LIBRARY=build/rovuzozivoze/librovuzozivoze-ext.so.1 python3 examples/python/example.py
"""

import sys

from rovuzozivoze import Client, Failure, Library, RequestError


def main() -> int:
    lib = Library()
    outcome = lib.remote_request(3, text1="ab", text3="xyz", byte1=257, byte2=7)
    accepted = lib.test_send(1, 2, 3, -1)
    refused = lib.remote_request(9)
    print(f"Python through ctypes: remote request {outcome.code}, test-send {0 if accepted else -1}")
    classic_ok = outcome.ok and outcome.value == 3 and accepted and refused.failure is Failure.BAD_SELECTOR

    client = Client(timeout=2.0)  # the whole call, at most 2 s
    try:
        answer = client.remote_request(3, text1=b"a\0b", text3="xyz", byte1=1, byte2=7)
        client_accepted = client.test_send(1, 2, 3, -1)
    except RequestError as error:
        print(f"Python through Client: {error.status} (step {error.step}): {error}")
        return 1
    print(f"Python through Client: remote request {answer}, test-send {'accepted' if client_accepted else 'refused'}")
    return 0 if classic_ok and answer == 3 and client_accepted else 1


if __name__ == "__main__":
    sys.exit(main())
