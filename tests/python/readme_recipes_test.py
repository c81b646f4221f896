# SPDX-License-Identifier: MIT
"""The Python and journal recipes (docs/python.md, docs/tools.md) on their failure paths, which
scripts/test-readme (against a working service) never takes: the
python-client recipe where the services database has no entry, and the
server-journal recipe when the service cannot start. Run in the sandbox
without the entry, with the built service on PATH:

    ROVUZOZIVOZE_EXT_LIBRARY=.../librovuzozivoze-ext.so.1 PYTHONPATH=python \\
        ROVUZOZIVOZE_SERVER=build/tools/rovuzozivoze-server \\
        scripts/in-sandbox --no-service -- python3 tests/python/readme_recipes_test.py
"""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def recipe(name: str) -> str:
    return subprocess.run([os.path.join(ROOT, "scripts", "readme-recipe"), name],
                          check=True, capture_output=True, text=True).stdout


def run_recipe(name: str, folder: str) -> subprocess.CompletedProcess:
    """The recipe as scripts/test-readme runs it, in `folder`. A recipe that
    never ends is a failure of its own (the limit is far above its run)."""
    environment = dict(os.environ)
    environment["PATH"] = os.path.dirname(os.path.abspath(os.environ["ROVUZOZIVOZE_SERVER"])) + os.pathsep + \
        environment.get("PATH", "")
    try:
        return subprocess.run(["bash", "-c", "set -euo pipefail\n" + recipe(name)], cwd=folder, env=environment,
                              capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError(f"recipe {name} did not end: {expired.stdout!r} {expired.stderr!r}") from None


class Recipes(unittest.TestCase):
    def test_the_client_recipe_names_the_status_and_the_step(self):
        with tempfile.TemporaryDirectory() as folder:
            run = run_recipe("python-client", folder)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith("no service (step service): "), run.stdout)
        self.assertEqual(run.stdout.count("\n"), 1, run.stdout)

    def test_the_journal_recipe_reads_the_reply_and_the_journal(self):
        with tempfile.TemporaryDirectory() as folder:
            # A port file of an earlier run must not be taken for this one's.
            with open(os.path.join(folder, "port.txt"), "w") as stale:
                stale.write("1\n")
            run = run_recipe("server-journal", folder)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0], "reply: 00000002000400000000", run.stdout)
        self.assertIn('"reply":"00000002000400000000"', lines[1])

    def test_the_journal_recipe_ends_when_the_service_cannot_start(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "journal.jsonl"))  # a journal it cannot write
            run = run_recipe("server-journal", folder)
        self.assertEqual(run.returncode, 1, run.stderr)  # the service's own: it cannot start
        self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()
