"""Every file's frames, timeline and queries equal the library's own, from
each kind of source, in each layout, copied and lent."""

import numpy as np
import pytest

import zoetra
from expected import LIBRARY, SOURCES, TRACE_KINDS


def expected_timeline(name):
    a = LIBRARY.animations[name]
    return {
        "index": list(range(a["delivered"])),
        "start": [s / 1000 for s in a["starts_us"]],
        "delay": [(e - s) / 1000 for s, e in zip(a["starts_us"], a["ends_us"])],
        "changed": [tuple(c) for c in a["changed"]],
    }


def timeline(frames):
    return {
        "index": [f.index for f in frames],
        "start": [f.start for f in frames],
        "delay": [f.delay for f in frames],
        "changed": [tuple(f.changed) for f in frames],
    }


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("name", LIBRARY.complete)
def test_frames_and_timeline_are_the_librarys(name, source):
    a = LIBRARY.animations[name]
    with zoetra.open(SOURCES[source](LIBRARY.path(name))) as anim:
        assert (anim.width, anim.height, len(anim), anim.loop_count, anim.bit_depth) == (
            a["width"], a["height"], a["frames"], a["loop_count"], a["bit_depth"])
        frames = list(anim)
        # A stream read forwards only knows the delays once it has read them.
        assert anim.delays == [d / 1000 for d in a["delays_us"]]
        assert anim.duration == a["duration_us"] / 1000
    assert timeline(frames) == expected_timeline(name)
    np.testing.assert_array_equal(np.stack([f.array for f in frames]), LIBRARY.frames(name))


@pytest.mark.parametrize("layout", LIBRARY.layouts)
@pytest.mark.parametrize("name", LIBRARY.complete)
def test_each_layout_is_the_librarys(name, layout):
    expected = LIBRARY.frames(name, layout)
    with zoetra.open(LIBRARY.path(name), pixels=layout) as anim:
        assert anim.pixels == layout
        assert (anim.shape, anim.dtype) == (expected.shape[1:], expected.dtype)
        got = [f.array for f in anim]
    assert all(a.dtype == expected.dtype and a.flags.writeable for a in got)
    np.testing.assert_array_equal(np.stack(got), expected)

    frames, delays = zoetra.read_frames(LIBRARY.path(name), pixels=layout)
    assert frames.dtype == expected.dtype
    np.testing.assert_array_equal(frames, expected)
    assert delays == expected_timeline(name)["delay"]


@pytest.mark.parametrize("source", ["path", "file object", "forward stream"])
@pytest.mark.parametrize("name", LIBRARY.complete)
def test_views_are_the_librarys_pictures(name, source):
    expected = LIBRARY.frames(name)
    seen = []
    with zoetra.open(SOURCES[source](LIBRARY.path(name)), copy=False) as anim:
        for frame in anim:
            array = frame.array
            assert not array.flags.writeable
            np.testing.assert_array_equal(array, expected[frame.index])
            seen.append(frame)
    assert timeline(seen) == expected_timeline(name)


@pytest.mark.parametrize("threads", [0, 3])
@pytest.mark.parametrize("name", ["dispose_previous_blend_over", "interlaced", "palette8_trns"])
def test_threads_decode_the_same_frames(name, threads):
    frames, delays = zoetra.read_frames(LIBRARY.path(name), threads=threads)
    np.testing.assert_array_equal(frames, LIBRARY.frames(name))


@pytest.mark.parametrize("source", ["path", "forward stream"])
def test_log_receives_the_librarys_lines(source):
    # grey1 has a libpng warning as well as the frame lines.
    lines = []
    with zoetra.open(SOURCES[source](LIBRARY.path("grey1")), log=lambda *line: lines.append(line)) as anim:
        for _ in anim:
            pass
    expected = [(TRACE_KINDS[kind], text) for kind, text in LIBRARY.animations["grey1"]["trace"]]
    assert any(kind == "warning" for kind, _ in expected)
    assert lines == expected


def test_rewind_replays_every_frame():
    name = "dispose_previous_blend_over"
    with zoetra.open(LIBRARY.path(name)) as anim:
        first = [f.array for f in anim]
        anim.rewind()
        again = list(anim)
    np.testing.assert_array_equal(np.stack(first), np.stack([f.array for f in again]))
    assert timeline(again) == expected_timeline(name)
    assert again[0].changed == (0, 0, anim.width, anim.height)


def test_copies_belong_to_their_frames():
    name = "dispose_background_blend_over"
    with zoetra.open(LIBRARY.path(name)) as anim:
        first = next(anim)
        first.array[:] = 7
        rest = list(anim)
    np.testing.assert_array_equal(np.stack([f.array for f in rest]), LIBRARY.frames(name)[1:])
    assert (first.array == 7).all()


def test_source_kinds_that_are_not_inputs_are_refused():
    with pytest.raises(TypeError, match="path, bytes-like data or a binary file object"):
        zoetra.open(42)
    with open(LIBRARY.path("rgba8"), encoding="latin-1") as text, pytest.raises(TypeError, match="binary"):
        zoetra.open(text)


@pytest.mark.parametrize("arguments, message", [
    ({"pixels": "RGB"}, "pixels must be"),
    ({"pixels": "rgba"}, "pixels must be"),
    ({"threads": -1}, "threads must be"),
    ({"max_pixels": 0}, "max_pixels must be positive"),
    ({"max_frames": -5}, "max_frames must be positive"),
    ({"max_bytes": 0}, "max_bytes must be positive"),
])
def test_bad_arguments_are_refused(arguments, message):
    with pytest.raises(ValueError, match=message):
        zoetra.open(LIBRARY.path("rgba8"), **arguments)


def test_no_limit_opens_what_a_limit_refuses():
    refused = LIBRARY.refused["over_max_pixels"]
    with zoetra.open(LIBRARY.path(refused["file"]), max_pixels=None, max_frames=None, max_bytes=None) as anim:
        assert len(list(anim)) == LIBRARY.animations[refused["file"]]["delivered"]


def test_a_closed_animation_refuses_calls():
    anim = zoetra.open(LIBRARY.path("rgba8"))
    anim.close()
    anim.close()
    for call in (lambda: next(anim), anim.rewind, lambda: anim.seek(0), lambda: anim.delays):
        with pytest.raises(ValueError, match="closed"):
            call()
    assert anim.closed and "closed" in repr(anim)


def test_frames_pickle_as_copies():
    import pickle

    with zoetra.open(LIBRARY.path("rgba8"), copy=False) as anim:
        frame = next(anim)
        restored = pickle.loads(pickle.dumps(frame))
    assert (restored.index, restored.start, restored.delay, restored.changed) == (
        frame.index, frame.start, frame.delay, frame.changed)
    np.testing.assert_array_equal(restored.array, LIBRARY.frames("rgba8")[0])
    with zoetra.open(LIBRARY.path("rgba8")) as anim, pytest.raises(TypeError, match="cannot be pickled"):
        pickle.dumps(anim)
