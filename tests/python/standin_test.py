# SPDX-License-Identifier: MIT
"""rovuzozivoze.testing.StandIn under pytest, used as a host application's
suite uses it: the built stand-in service on a free port, Client(port=...),
and no services entry. Run as CTest does:

    ROVUZOZIVOZE_EXT_LIBRARY=build/rovuzozivoze/librovuzozivoze-ext.so.1 PYTHONPATH=python \\
        ROVUZOZIVOZE_SERVER=build/tools/server/rovuzozivoze-server \\
        scripts/in-sandbox --no-service -- pytest -p no:cacheprovider -q tests/python/standin_test.py
"""

import errno
import os
import re
import signal
import socket
import stat
import struct
import sys
import textwrap
import time

import pytest

import rovuzozivoze
from rovuzozivoze import Client
from rovuzozivoze.testing import StandIn, StandInError


def remote_frame(selector, texts, byte1, byte2):
    """The request frame the client must send, built here independently."""
    body = struct.pack(">i", selector)
    for text in texts:
        body += struct.pack(">H", len(text)) + text
    body += bytes([byte1, byte2])
    return struct.pack(">IH", 1, len(body)) + body


def read_to_close(connection):
    """What comes before the peer closes (a close with unread data resets)."""
    try:
        return connection.recv(16)
    except ConnectionResetError:
        return b""


def reply_frame(kind, value):
    return struct.pack(">IHi", kind, 4, value)


def client(service, **options):
    return Client(host=service.host, port=service.port, timeout=5.0, close_pause=0, **options)


@pytest.fixture(autouse=True)
def private_temp(tmp_path, monkeypatch):
    """Every StandIn of a test makes its files here, so the test can see
    that they are gone."""
    folder = tmp_path / "standin-files"
    folder.mkdir()
    monkeypatch.setattr("tempfile.tempdir", str(folder))
    return folder


ANSWERS = [
    # (options, the call, what the client gets)
    pytest.param({"value": 42}, ("remote_request", 3), 42, id="value"),
    pytest.param({"value": -7}, ("remote_request", 8), -7, id="negative value"),
    pytest.param({}, ("remote_request", 5), 5, id="selector by default"),
    pytest.param({}, ("test_send", 1, 2, 3, -1), True, id="test-send accepted"),
    pytest.param({"refuse": True}, ("test_send", 1, 2, 3, -1), False, id="refuse"),
    pytest.param({"value": 9, "host": "localhost"}, ("remote_request", 1), 9, id="host by name"),
    pytest.param({"value": 12, "listen": "::1"}, ("remote_request", 1), 12, id="listen on IPv6"),
    pytest.param({"value": 13, "listen": "::", "host": "127.0.0.1"}, ("remote_request", 1), 13,
                 id="listen on both families"),
    pytest.param({"value": 14, "listen": "dual.sandbox.test", "host": "::1"}, ("remote_request", 1), 14,
                 id="listen on a name of both families"),
    pytest.param({"value": 11, "fault": "split"}, ("remote_request", 2), 11, id="split reply still answers"),
]


@pytest.mark.parametrize("options, call, expected", ANSWERS)
def test_answers_as_its_options_say(options, call, expected):
    with StandIn(**options) as service:
        name, *arguments = call
        assert getattr(client(service), name)(*arguments) == expected
        assert len(service.journal) == 1


FAULTS = [
    # (fault, what the client raises or returns, the reply bytes the journal shows)
    pytest.param("close", rovuzozivoze.Closed, b"", id="close"),
    pytest.param("reset", rovuzozivoze.Closed, b"", id="reset"),
    pytest.param("zero-body", rovuzozivoze.BadReply, b"\0\0\0\1\0\0", id="zero-body"),
    pytest.param("trailing", 4, reply_frame(1, 4) + b"\xde\xad\xbe\xef", id="trailing"),
    pytest.param("slow:5", 4, reply_frame(1, 4), id="slow"),
]


@pytest.mark.parametrize("fault, outcome, sent", FAULTS)
def test_a_fault_mode_shows_in_the_journal(fault, outcome, sent):
    with StandIn(fault=fault) as service:
        if isinstance(outcome, type):
            with pytest.raises(outcome):
                client(service).remote_request(4)
        else:
            assert client(service).remote_request(4) == outcome
        [entry] = service.journal
    assert entry["fault"] == fault
    assert entry["kind"] == "remote-req" and entry["selector"] == 4
    assert bytes.fromhex(entry["reply"]) == sent


def test_the_journal_holds_every_field_the_client_sent():
    texts = (b"a\0b", "\0\u00e9", b"\xff")
    sent = (b"a\0b", b"\0\xc3\xa9", b"\xff")
    spelt = ("a\0b", "\0\u00e9", None)  # the text the bytes spell in UTF-8, if any
    with StandIn(value=1234) as service:
        c = client(service)
        assert c.remote_request(7, *texts, byte1=255, byte2=0) == 1234
        assert c.test_send(2**31 - 1, -2**31, 0, -1) is True
        remote, test_send = service.journal
    assert remote["type"] == 1 and remote["kind"] == "remote-req"
    assert (remote["selector"], remote["byte1"], remote["byte2"]) == (7, 255, 0)
    for number, (data, text) in enumerate(zip(sent, spelt), 1):
        assert bytes.fromhex(remote[f"text{number}_hex"]) == data
        assert remote[f"text{number}"] == text
    assert bytes.fromhex(remote["frame"]) == remote_frame(7, sent, 255, 0)
    assert bytes.fromhex(remote["reply"]) == reply_frame(1, 1234)
    assert (remote["fault"], remote["problem"]) == ("none", None)

    assert test_send["type"] == 2 and test_send["kind"] == "test-send"
    assert [test_send[f"value{n}"] for n in range(1, 5)] == [2**31 - 1, -2**31, 0, -1]
    assert bytes.fromhex(test_send["frame"]) == struct.pack(">IHiiii", 2, 16, 2**31 - 1, -2**31, 0, -1)
    assert bytes.fromhex(test_send["reply"]) == reply_frame(2, 0)
    for entry in (remote, test_send):
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", entry["time"])
        assert entry["peer"].startswith("127.0.0.1:")


def test_the_journal_shows_a_malformed_request_and_is_read_fresh_each_time():
    with StandIn() as service:
        assert service.journal == []
        with socket.create_connection((service.host, service.port)) as raw:
            raw.sendall(struct.pack(">IH", 7, 4) + b"\0\0\0\0")
            assert read_to_close(raw) == b""  # closed without a reply
        [entry] = service.journal
        assert client(service).remote_request(2) == 2
        assert [e["kind"] for e in service.journal] == ["malformed", "remote-req"]
    assert entry["kind"] == "malformed" and entry["type"] == 7
    assert entry["problem"] and entry["fault"] is None and entry["reply"] == ""
    assert bytes.fromhex(entry["frame"]).startswith(struct.pack(">IH", 7, 4))


def test_after_the_block_the_service_is_stopped_and_its_port_free(private_temp):
    with StandIn(value=5) as service:
        port, pid = service.port, service.pid
        assert client(service).remote_request(1) == 5
        assert os.listdir(private_temp)  # its port file and journal
    assert service.returncode == 0 and not service.killed and service.pid is None
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)  # ended and reaped
    with pytest.raises(rovuzozivoze.Refused):
        Client(port=port, timeout=2.0).remote_request(1)
    with socket.create_server(("127.0.0.1", port)):
        pass  # the port can be listened on again
    assert os.listdir(private_temp) == []
    # What it was sent stays readable.
    assert [entry["selector"] for entry in service.journal] == [1]
    assert "remote-req" in service.log


def test_a_service_that_died_during_the_test_is_reported():
    with pytest.raises(StandInError) as raised:
        with StandIn() as service:
            os.kill(service.pid, signal.SIGKILL)
    assert raised.value.returncode == -signal.SIGKILL


def test_a_service_that_ignores_sigterm_is_killed_and_reported(tmp_path):
    # A program that behaves as the service at its start, then ignores SIGTERM.
    fake = tmp_path / "stubborn-server"
    fake.write_text(textwrap.dedent(f"""\
        #!{sys.executable}
        import os, signal, socket, sys, time
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        arguments = sys.argv[1:]
        listener = socket.create_server(("127.0.0.1", 0))
        port_file = arguments[arguments.index("--port-file") + 1]
        with open(port_file + ".tmp", "w") as out:
            out.write(f"{{listener.getsockname()[1]}}\\n")
        os.rename(port_file + ".tmp", port_file)
        time.sleep(60)
        """))
    fake.chmod(fake.stat().st_mode | stat.S_IXUSR)
    with pytest.raises(StandInError) as raised:
        with StandIn(server=str(fake), stop_timeout=0.5) as service:
            assert service.port > 0
    assert service.killed and raised.value.returncode == -signal.SIGKILL


def test_a_service_that_cannot_start_says_why():
    with pytest.raises(StandInError) as raised:
        with StandIn(fault="no-such-mode"):
            pytest.fail("the block ran")
    assert raised.value.returncode == 2  # the service's usage error
    assert "--fault" in raised.value.output


MISSING = [
    # (server=, ROVUZOZIVOZE_SERVER, PATH, the file the error names, a word its message has)
    pytest.param("/nonexistent/rovuzozivoze-server", None, None, "/nonexistent/rovuzozivoze-server", "server=",
                 id="server="),
    pytest.param(None, "/nonexistent/server", None, "/nonexistent/server", "ROVUZOZIVOZE_SERVER",
                 id="ROVUZOZIVOZE_SERVER"),
    pytest.param(None, None, "/nonexistent", "rovuzozivoze-server", "PATH", id="not on PATH"),
]


@pytest.mark.parametrize("server, variable, path, named, word", MISSING)
def test_a_missing_service_program_is_a_clear_error(monkeypatch, private_temp, server, variable, path, named, word):
    if variable is None:
        monkeypatch.delenv("ROVUZOZIVOZE_SERVER", raising=False)
    else:
        monkeypatch.setenv("ROVUZOZIVOZE_SERVER", variable)
    if path is not None:
        monkeypatch.setenv("PATH", path)
    with pytest.raises(FileNotFoundError) as raised:
        with StandIn(server=server):
            pytest.fail("the block ran")
    assert raised.value.errno == errno.ENOENT and raised.value.filename == named
    assert word in raised.value.strerror
    assert os.listdir(private_temp) == []  # nothing made, nothing left


def test_read_limit_and_log_frames_reach_the_service():
    with StandIn(read_limit=0.3, log_frames=True) as service:
        with socket.create_connection((service.host, service.port)) as raw:
            raw.sendall(struct.pack(">IH", 2, 16))  # a header, then nothing
            raw.settimeout(5.0)
            started = time.monotonic()
            assert read_to_close(raw) == b""  # dropped at the limit, not after the default 10 s
            assert 0.2 <= time.monotonic() - started <= 3.0
        assert client(service).test_send(1, 2, 3, 4) is True
        log = service.log
    assert [entry["kind"] for entry in service.journal] == ["malformed", "test-send"]
    frame = struct.pack(">IHiiii", 2, 16, 1, 2, 3, 4).hex(" ").upper()
    assert frame in log  # --log-frames: the request's bytes in the log
