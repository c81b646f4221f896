# SPDX-License-Identifier: MIT
"""Where the package looks for the libraries and the stand-in service, in
order: the wheel's own copies (_libs), the environment, the paths CMake's
install recorded (_installed.json), the loader or PATH. Against a package
folder made up here; the built libraries are loaded by the paths found.
Run as CTest does:

    ROVUZOZIVOZE_LIBRARY=build/rovuzozivoze/librovuzozivoze.so.1 \\
        ROVUZOZIVOZE_EXT_LIBRARY=build/rovuzozivoze/librovuzozivoze-ext.so.1 \\
        ROVUZOZIVOZE_SERVER=build/tools/rovuzozivoze-server PYTHONPATH=python python3 tests/python/locate_test.py
"""

import json
import os
import shutil
import stat
import tempfile
import unittest
from unittest import mock

import rovuzozivoze
from rovuzozivoze import _locate, testing

BUILT = {"ROVUZOZIVOZE_LIBRARY": os.environ["ROVUZOZIVOZE_LIBRARY"],
         "ROVUZOZIVOZE_EXT_LIBRARY": os.environ["ROVUZOZIVOZE_EXT_LIBRARY"],
         "ROVUZOZIVOZE_SERVER": os.environ["ROVUZOZIVOZE_SERVER"]}


class Order(unittest.TestCase):
    # (name, a copy in _libs, the variable set, a recorded path, where each is found)
    CASES = [
        ("all three: the wheel's", True, True, True, "bundled"),
        ("the environment over the record", False, True, True, "environment"),
        ("the record", False, False, True, "recorded"),
        ("none: the loader, PATH", False, False, False, None),
    ]

    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.package = os.path.join(folder, "site", "rovuzozivoze")
        self.installed = {kind: os.path.join(folder, kind) for kind in ("bundled", "environment", "recorded")}
        for place in [os.path.join(self.package, "_libs")] + list(self.installed.values())[1:]:
            os.makedirs(place)
        for patch in (mock.patch.object(_locate, "PACKAGE", self.package),
                      mock.patch.object(_locate, "BUNDLED", os.path.join(self.package, "_libs")),
                      mock.patch.object(_locate, "RECORDED", os.path.join(self.package, "_installed.json")),
                      mock.patch.dict(os.environ, {"PATH": folder}),
                      mock.patch.object(rovuzozivoze, "_ext_loaded", {})):
            patch.start()
            self.addCleanup(patch.stop)
        for name in BUILT:
            os.environ.pop(name, None)

    def place(self, bundled, environment, recorded):
        """Copies of the built files where the case has them; the place of
        each copy by the file's name."""
        files = {rovuzozivoze.SONAME: "ROVUZOZIVOZE_LIBRARY", rovuzozivoze.EXT_SONAME: "ROVUZOZIVOZE_EXT_LIBRARY",
                 testing.SERVER: "ROVUZOZIVOZE_SERVER"}
        record = {}
        for name, variable in files.items():
            for kind, wanted in (("bundled", bundled), ("environment", environment), ("recorded", recorded)):
                if not wanted:
                    continue
                folder = os.path.join(self.package, "_libs") if kind == "bundled" else self.installed[kind]
                shutil.copy(BUILT[variable], os.path.join(folder, name))
                if kind == "environment":
                    os.environ[variable] = os.path.join(folder, name)
                if kind == "recorded":
                    key = {"ROVUZOZIVOZE_LIBRARY": "library", "ROVUZOZIVOZE_EXT_LIBRARY": "ext_library",
                           "ROVUZOZIVOZE_SERVER": "server"}[variable]
                    record[key] = os.path.relpath(os.path.join(folder, name), self.package)
        if record:
            with open(os.path.join(self.package, "_installed.json"), "w") as paths:
                json.dump(record, paths)

    def test_each_place_in_its_turn(self):
        for name, bundled, environment, recorded, found in self.CASES:
            with self.subTest(name):
                self.setUp()
                self.place(bundled, environment, recorded)
                if found is None:
                    self.assertEqual(list(_locate.candidates(rovuzozivoze.SONAME, "ROVUZOZIVOZE_LIBRARY", "library")),
                                     [])
                    with self.assertRaises(FileNotFoundError) as raised:
                        testing.find_server()
                    self.assertIn("PATH", str(raised.exception))
                    continue
                folder = os.path.join(self.package, "_libs") if found == "bundled" else self.installed[found]
                self.assertEqual(rovuzozivoze.Library()._lib._name, os.path.join(folder, rovuzozivoze.SONAME))
                self.assertEqual(rovuzozivoze._ext_library(None).lib._name,
                                 os.path.join(folder, rovuzozivoze.EXT_SONAME))
                self.assertEqual(os.path.normpath(testing.find_server()), os.path.join(folder, testing.SERVER))

    def test_the_server_on_path_last(self):
        shutil.copy(BUILT["ROVUZOZIVOZE_SERVER"], os.path.join(self.installed["environment"], testing.SERVER))
        os.environ["PATH"] = self.installed["environment"]
        self.assertEqual(testing.find_server(), os.path.join(self.installed["environment"], testing.SERVER))

    def test_a_bundled_server_that_cannot_run_is_passed_over(self):
        self.place(True, False, True)
        bundled = os.path.join(self.package, "_libs", testing.SERVER)
        os.chmod(bundled, stat.S_IRUSR)
        self.assertEqual(os.path.normpath(testing.find_server()),
                         os.path.join(self.installed["recorded"], testing.SERVER))


if __name__ == "__main__":
    unittest.main()
