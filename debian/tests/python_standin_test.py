# SPDX-License-Identifier: MIT
"""rovuzozivoze.testing's StandIn and the pytest fixtures, as a host application's tests use them."""

import pytest

from rovuzozivoze import Client
from rovuzozivoze.testing import StandIn, find_server


def test_the_installed_service_is_run():
    assert find_server() == "/usr/bin/rovuzozivoze-server"


def test_answers_and_keeps_a_journal():
    with StandIn(value=42) as service:
        assert Client(port=service.port, timeout=2.0).remote_request(3, text1=b"a\0b") == 42
        [entry] = service.journal
    assert entry["kind"] == "remote-req"
    assert entry["selector"] == 3
    assert entry["text1_hex"] == "610062"


def test_a_refusing_service_refuses():
    with StandIn(refuse=True) as service:
        assert not Client(port=service.port, timeout=2.0).test_send(1, 2, 3, 4)
        [entry] = service.journal
    assert entry["kind"] == "test-send" and entry["value4"] == 4


@pytest.mark.standin(value=7)
def test_the_fixture_from_the_package_entry_point(standin):
    assert standin.client().remote_request(2, text1="x") == 7
    assert standin.journal[0]["text1_hex"] == "78"
