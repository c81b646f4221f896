# SPDX-License-Identifier: MIT
# The metadata is in pyproject.toml; here the files, and for a wheel that
# carries the shared libraries (rovuzozivoze/_libs) the platform they were
# built for. Without them the wheel is pure Python, for any platform.
import os

from setuptools import Distribution, setup

packages = ["rovuzozivoze"]
package_data = {"rovuzozivoze": ["py.typed", "_installed.json"]}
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

    # _libs as a package of data only: setuptools would otherwise take the
    # folder for a package left out by mistake.
    packages.append("rovuzozivoze._libs")
    package_data["rovuzozivoze._libs"] = ["*"]
    options = {"distclass": WithLibraries, "cmdclass": {"bdist_wheel": PlatformWheel}}

setup(packages=packages, package_data=package_data, **options)
