# SPDX-License-Identifier: MIT
"""rovuzozivoze.Client where the services database has no "KAVONDREX"
entry: a port given directly needs none, and without one the call raises
NoService, sending nothing. Run in the sandbox without the entry:

    ROVUZOZIVOZE_EXT_LIBRARY=.../librovuzozivoze-ext.so.1 PYTHONPATH=python \\
        scripts/in-sandbox --no-service -- python3 tests/python/client_no_service_test.py
"""

import socket
import unittest

import rovuzozivoze
from rovuzozivoze import Client, Status, Step
from scripted_peer import DROP, PORT, Peer, reply


class WithoutTheServicesEntry(unittest.TestCase):
    def setUp(self):
        with self.assertRaises(OSError, msg="this test needs a services database without KAVONDREX"):
            socket.getservbyname("KAVONDREX", "tcp")

    def test_a_port_given_needs_no_entry(self):
        with Peer(reply(1, 6)) as peer:
            self.assertEqual(Client(host="127.0.0.1", port=PORT).remote_request(6), 6)
        with Peer(reply(2, 0)):
            self.assertTrue(Client(port=PORT).test_send(1, 2, 3, 4))
        self.assertEqual(peer.connections, 1)

    def test_without_a_port_each_call_raises_no_service_and_sends_nothing(self):
        client = Client(host="127.0.0.1")
        for name, call in (("remote request", lambda: client.remote_request(1)),
                           ("test-send", lambda: client.test_send(1, 2, 3, 4))):
            with self.subTest(name):
                with Peer(DROP) as peer:
                    with self.assertRaises(rovuzozivoze.NoService) as raised:
                        call()
                self.assertEqual(peer.connections, 0)
                self.assertIs(raised.exception.status, Status.NO_SERVICE)
                self.assertIs(raised.exception.step, Step.SERVICE)
                self.assertEqual((raised.exception.errno, raised.exception.address), (0, ""))


if __name__ == "__main__":
    unittest.main()
