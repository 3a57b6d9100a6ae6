"""Views (copy=False): valid until the next frame, a use after it raises,
and the memory under an array taken from one is never freed while the
array lives."""

import gc

import numpy as np
import pytest

import zoetra
from expected import LIBRARY

NAME = "dispose_previous_blend_over"

MOVES = {
    "next frame": lambda anim: next(anim),
    "end": lambda anim: [f for f in anim],
    "seek": lambda anim: anim.seek(0),
    "rewind": lambda anim: anim.rewind(),
    "close": lambda anim: anim.close(),
}


@pytest.mark.parametrize("move", MOVES)
def test_a_view_ends_with_the_next_move(move):
    with zoetra.open(LIBRARY.path(NAME), copy=False) as anim:
        frame = next(anim)
        MOVES[move](anim)
        with pytest.raises(ValueError, match="view"):
            frame.array
        with pytest.raises(ValueError, match="view"):
            frame.to_image()


def test_a_view_is_read_only():
    with zoetra.open(LIBRARY.path(NAME), copy=False) as anim:
        array = next(anim).array
        with pytest.raises(ValueError):
            array[0, 0, 0] = 1


def test_an_array_from_a_view_keeps_its_memory_after_close():
    expected = LIBRARY.frames(NAME)[-1]
    anim = zoetra.open(LIBRARY.path(NAME), copy=False)
    for _ in range(len(anim)):
        array = next(anim).array
    anim.close()
    del anim
    gc.collect()
    # Allocations that would reuse freed memory.
    churn = [np.full(expected.shape, 0xA5, np.uint8) for _ in range(200)]
    np.testing.assert_array_equal(array, expected)
    del churn
