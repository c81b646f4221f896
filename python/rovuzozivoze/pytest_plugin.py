# SPDX-License-Identifier: MIT
"""pytest fixtures that run the stand-in service for a test.

Installed with pip, the package registers this plugin with pytest (entry
point group pytest11); otherwise load it with `pytest -p
rovuzozivoze.pytest_plugin` or `pytest_plugins = ["rovuzozivoze.pytest_plugin"]`
in a conftest.py. Fixtures:

standin: a StandIn (rovuzozivoze.testing) running for the test. Its
options (StandIn's: value, refuse, fault, read_limit, ...) come from the
marker `@pytest.mark.standin(value=7, fault="close")`, or from indirect
parametrisation, `@pytest.mark.parametrize("standin", [{"value": 7}],
indirect=True)`, whose dict wins over the marker's.

standin_factory: a function that starts one more StandIn with the options
it is given and returns it; each is stopped at the test's end.

A test then reads standin.port, standin.journal and standin.client() (a
Client on it)::

    @pytest.mark.standin(value=42)
    def test_sends_the_name(standin):
        assert standin.client().remote_request(3, text1="ab") == 42
        [entry] = standin.journal
        assert entry.text1 == b"ab"

A stand-in that crashed or had to be killed fails the test at its end, as
leaving a `with StandIn()` block does.
"""

import contextlib
from typing import Any, Callable, Dict, Iterator

import pytest

from .testing import StandIn

__all__ = ["standin", "standin_factory"]

StandInFactory = Callable[..., StandIn]
"""The type of the standin_factory fixture: StandIn's options in, a running StandIn out."""


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "standin(**options): the options of the test's standin fixture "
                                       "(those of rovuzozivoze.testing.StandIn)")


@pytest.fixture
def standin_factory() -> Iterator[StandInFactory]:
    """Starts StandIns for the test (StandIn's options as keywords); stops
    each at its end."""
    with contextlib.ExitStack() as running:
        def start(**options: Any) -> StandIn:
            return running.enter_context(StandIn(**options))

        yield start


@pytest.fixture
def standin(request: pytest.FixtureRequest, standin_factory: StandInFactory) -> StandIn:
    """A StandIn running for the test, with the options of its standin
    marker and of indirect parametrisation."""
    options: Dict[str, Any] = {}
    marker = request.node.get_closest_marker("standin")
    if marker is not None:
        if marker.args:
            raise TypeError("the standin marker takes keywords only, StandIn's options")
        options.update(marker.kwargs)
    parameter = getattr(request, "param", None)
    if parameter is not None:
        if not isinstance(parameter, dict):
            raise TypeError(f"an indirect standin parameter is a dict of StandIn's options, not {parameter!r}")
        options.update(parameter)
    return standin_factory(**options)
