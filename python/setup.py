# SPDX-License-Identifier: MIT
# The metadata is in pyproject.toml. This only marks a wheel that carries
# the shared libraries (rovuzozivoze/_libs) as one for the platform they
# were built for, installed beside compiled modules; without them the wheel
# is pure Python, for any platform.
import os

from setuptools import Distribution, setup

options = {}
if os.path.isdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "rovuzozivoze", "_libs")):
    from wheel.bdist_wheel import bdist_wheel

    class WithLibraries(Distribution):
        def has_ext_modules(self):
            return True

    class PlatformWheel(bdist_wheel):
        def get_tag(self):
            # ctypes, not the interpreter's C interface: any Python 3.
            return "py3", "none", super().get_tag()[2]

    options = {"distclass": WithLibraries, "cmdclass": {"bdist_wheel": PlatformWheel}}

setup(**options)
