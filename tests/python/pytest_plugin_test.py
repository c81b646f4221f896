# SPDX-License-Identifier: MIT
"""The pytest fixtures of rovuzozivoze.pytest_plugin (standin,
standin_factory) and the journal's entries, used as a host application's
suite uses them: the built stand-in service, no services entry. Run as
CTest does:

    ROVUZOZIVOZE_EXT_LIBRARY=build/rovuzozivoze/librovuzozivoze-ext.so.1 PYTHONPATH=python \\
        ROVUZOZIVOZE_SERVER=build/tools/rovuzozivoze-server PYTHONDONTWRITEBYTECODE=1 \\
        scripts/in-sandbox --no-service -- pytest -p no:cacheprovider -p rovuzozivoze.pytest_plugin \\
        -c /dev/null -q tests/python/pytest_plugin_test.py
"""

import json
import os
import textwrap

import pytest

import rovuzozivoze
from rovuzozivoze.testing import JournalEntry, StandIn

pytest_plugins = ["pytester"]


def test_standin_answers_and_journals_each_request(standin):
    client = standin.client()
    assert isinstance(client, rovuzozivoze.Client)
    assert client.remote_request(3, text1=b"SKU-\xc3\xbc", text3=b"\xff\0", byte1=1, byte2=7) == 3
    assert client.test_send(1, 2, 3, -1)
    remote, test_send = standin.journal
    assert (remote.kind, remote.selector, remote.text1, remote.text2, remote.text3, remote.byte1, remote.byte2) == \
        ("remote-req", 3, b"SKU-\xc3\xbc", b"", b"\xff\0", 1, 7)
    assert remote.reply == bytes.fromhex("000000010004 00000003") and remote.frame.startswith(b"\0\0\0\x01")
    assert (test_send.kind, test_send.value1, test_send.value4, test_send.text1, test_send.selector) == \
        ("test-send", 1, -1, None, None)
    # By key, the service's own JSON members.
    assert (remote["selector"], remote["text1_hex"], test_send["value3"]) == (3, "534b552dc3bc", 3)
    # The service writes a text as UTF-8 when its bytes are UTF-8, else null.
    assert (remote["text1"], remote["text3"]) == ("SKU-\u00fc", None)


@pytest.mark.standin(value=7, refuse=True)
def test_the_marker_gives_the_options(standin):
    assert standin.arguments[-3:] == ("--value", "7", "--refuse")
    assert standin.client().remote_request(2) == 7
    assert not standin.client().test_send(1, 2, 3, 4)


@pytest.mark.standin(value=7)
@pytest.mark.parametrize("standin, answer, fault", [({"value": 9}, 9, "none"),
                                                    ({"fault": "close"}, rovuzozivoze.Closed, "close"),
                                                    ({"fault": "silent"}, rovuzozivoze.TimedOut, "silent")],
                         indirect=["standin"])
def test_indirect_parameters_give_the_options_over_the_marker(standin, answer, fault):
    client = standin.client(timeout=1.0)
    if isinstance(answer, int):
        assert client.remote_request(2) == answer
    else:
        with pytest.raises(answer):
            client.remote_request(2)
    [entry] = standin.journal
    assert (entry.fault, entry["fault"]) == (fault, fault)


def test_the_factory_starts_each_stand_in_with_its_options(standin_factory):
    first, second = standin_factory(value=1), standin_factory(value=2, listen="::1")
    assert isinstance(first, StandIn) and first.port != second.port and second.host == "::1"
    assert (first.client().remote_request(5), second.client().remote_request(5)) == (1, 2)
    assert len(first.journal) == len(second.journal) == 1


def test_each_stand_in_stops_at_the_tests_end_and_a_crash_fails_the_test(pytester):
    pytester.makepyfile(textwrap.dedent("""
        import os, signal
        pids = []

        def test_one(standin, standin_factory):
            pids.extend([standin.pid, standin_factory(value=3).pid])

        def test_both_have_stopped():
            for pid in pids:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    continue
                # Still a process of ours only as a zombie, never reaped: not stopped.
                raise AssertionError(f"{pid} still runs")

        def test_crash(standin):
            os.kill(standin.pid, signal.SIGKILL)
    """))
    result = pytester.runpytest_subprocess("-p", "rovuzozivoze.pytest_plugin", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=3, errors=1)
    result.stdout.fnmatch_lines(["*ERROR at teardown of test_crash*", "*StandInError: the stand-in service ended "
                                 "with status -9*"])


def test_a_positional_marker_argument_is_refused(pytester):
    pytester.makepyfile(textwrap.dedent("""
        import pytest

        @pytest.mark.standin(7)
        def test_it(standin):
            pass
    """))
    result = pytester.runpytest_subprocess("-p", "rovuzozivoze.pytest_plugin", "-p", "no:cacheprovider")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(["*the standin marker takes keywords only*"])


# One journal line as the service writes it now (text1..3 byte for
# character), and as it may write it (the text when it is UTF-8, else
# null): the entry's bytes are the same, its keys are the line's.
JSON_FORMS = [
    ("byte for character", {"text1": "SKU-\u00c3\u00bc", "text2": "\u00ff"}),
    ("UTF-8 or null", {"text1": "SKU-\u00fc", "text2": None}),
]


@pytest.mark.parametrize("name, texts", JSON_FORMS)
def test_an_entry_has_the_exact_bytes_whatever_the_text_members_hold(name, texts):
    line = {"kind": "remote-req", "selector": 1, "text1_hex": "534b552dc3bc", "text2_hex": "ff", "text3": "",
            "text3_hex": "", "byte1": 0, "byte2": 255, "frame": "00", "reply": None, "fault": "none",
            "problem": None, **texts}
    entry = JournalEntry(json.loads(json.dumps(line)))
    assert (entry.text1, entry.text2, entry.text3, entry.byte2, entry.reply) == \
        (b"SKU-\xc3\xbc", b"\xff", b"", 255, None)
    assert (entry["text1"], entry["text2"]) == (texts["text1"], texts["text2"])
    assert dict(entry) == line and entry == line and set(entry) == set(line)
