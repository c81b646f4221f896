# SPDX-License-Identifier: MIT
# The metadata is in pyproject.toml. This only tags a wheel that carries the
# shared libraries (rovuzozivoze/_libs) for the platform they were built
# for; without them the wheel is pure Python, for any platform.
import os

from setuptools import setup

commands = {}
if os.path.isdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "rovuzozivoze", "_libs")):
    from wheel.bdist_wheel import bdist_wheel

    class platform_wheel(bdist_wheel):
        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            # ctypes, not the interpreter's C interface: any Python 3.
            return "py3", "none", super().get_tag()[2]

    commands["bdist_wheel"] = platform_wheel

setup(cmdclass=commands)
