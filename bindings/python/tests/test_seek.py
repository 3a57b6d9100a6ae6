"""Seeking on the file's timeline delivers the frame the library delivers
after the same seek, with a playthrough's picture."""

import numpy as np
import pytest

import zoetra
from expected import LIBRARY, SOURCES

SEEKABLE = [n for n in LIBRARY.complete if LIBRARY.animations[n]["seeks"]]


@pytest.mark.parametrize("source", ["path", "file object"])
@pytest.mark.parametrize("name", SEEKABLE)
def test_seek_delivers_the_librarys_frame(name, source):
    a = LIBRARY.animations[name]
    expected = LIBRARY.frames(name)
    with zoetra.open(SOURCES[source](LIBRARY.path(name))) as anim:
        # Forwards and backwards, as the table runs.
        for time_us, index in a["seeks"] + a["seeks"][::-1]:
            anim.seek(time_us / 1000)
            frame = next(anim, None)
            if index is None:
                assert frame is None, f"a seek to {time_us} us"
                continue
            assert (frame.index, frame.start) == (index, a["starts_us"][index] / 1000)
            assert frame.changed == (0, 0, a["width"], a["height"])
            np.testing.assert_array_equal(frame.array, expected[index])


@pytest.mark.parametrize("name", ["mixed_delays", "chained_previous", "thirds"])
def test_start_opens_where_a_seek_goes(name):
    a = LIBRARY.animations[name]
    expected = LIBRARY.frames(name)
    for time_us, index in a["seeks"]:
        with zoetra.open(LIBRARY.path(name), start=time_us / 1000) as anim:
            got = list(anim)
        first = index if index is not None else a["delivered"]
        assert [f.index for f in got] == list(range(first, a["delivered"]))
        if got:
            np.testing.assert_array_equal(np.stack([f.array for f in got]), expected[first:])


def test_a_forward_stream_neither_seeks_nor_rewinds_once_read():
    stream = SOURCES["forward stream"](LIBRARY.path("thirds"))
    with zoetra.open(stream) as anim:
        next(anim)
        with pytest.raises(zoetra.ReadError) as seek:
            anim.seek(0)
        with pytest.raises(zoetra.ReadError) as rewind:
            anim.rewind()
        # Refused, it reads on from where it was.
        assert [f.index for f in anim] == [1, 2]
    assert "only forwards" in seek.value.text and "only forwards" in rewind.value.text


def test_a_time_must_be_a_number():
    with zoetra.open(LIBRARY.path("thirds")) as anim, pytest.raises(ValueError, match="NaN"):
        anim.seek(float("nan"))
