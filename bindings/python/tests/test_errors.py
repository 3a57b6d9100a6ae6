"""Refusals: each kind its class, with the library's status and text;
damaged and cut files deliver their good frames first."""

import io
import pickle

import numpy as np
import pytest

import zoetra
from expected import LIBRARY, SOURCES

# Each refused file's kind, by the reason the library gives.
REFUSED = {
    "not_png": zoetra.NotPNGError,
    "empty": zoetra.NotPNGError,
    "still": zoetra.StillPNGError,
    "bad_sequence": zoetra.FormatError,
    "huge_canvas": zoetra.LimitError,
    "over_max_pixels": zoetra.LimitError,
    "over_max_frames": zoetra.LimitError,
    "over_max_bytes": zoetra.LimitError,
    "cut_in_header": zoetra.DamagedError,
    "missing": zoetra.ReadError,
}


def limits(refused):
    return {key: refused[key] for key in ("max_pixels", "max_frames", "max_bytes")}


@pytest.mark.parametrize("source", ["path", "bytes", "file object", "forward stream"])
@pytest.mark.parametrize("name", sorted(REFUSED))
def test_refusals_carry_the_librarys_reason(name, source):
    refused = LIBRARY.refused[name]
    path = LIBRARY.path(refused["file"])
    if name == "missing" and source != "path":
        pytest.skip("only a path can be missing")
    status, text, delivered = refused["status"], refused["text"], 0
    if source == "forward stream" and refused["stream_status"] != status:
        # Nothing read ahead: a rule broken after the header fails the frame that meets it.
        status, text, delivered = refused["stream_status"], refused["stream_text"], refused["stream_delivered"]
        with zoetra.open(SOURCES[source](path), **limits(refused)) as anim:
            assert [next(anim).index for _ in range(delivered)] == list(range(delivered))
            with pytest.raises(zoetra.DamagedError) as caught:
                next(anim)
    else:
        with pytest.raises(REFUSED[name]) as caught:
            zoetra.open(SOURCES[source](path), **limits(refused))
    error = caught.value
    assert isinstance(error, zoetra.Error)
    assert (error.status, error.text) == (status, text)
    if isinstance(error, zoetra.DamagedError):
        assert error.frame == delivered
    # A path is named in the message, as OSError names it.
    assert error.filename == (str(path) if source == "path" else None)
    assert str(error).startswith(f"{str(path)!r}: {text}" if source == "path" else text)


def test_a_missing_file_is_an_os_error():
    with pytest.raises(OSError):
        zoetra.open(LIBRARY.path("missing"))


@pytest.mark.parametrize("source", ["path", "bytes", "file object", "forward stream"])
@pytest.mark.parametrize("name", LIBRARY.damaged)
def test_damaged_files_deliver_their_good_frames_then_fail_there(name, source):
    a = LIBRARY.animations[name]
    with zoetra.open(SOURCES[source](LIBRARY.path(name))) as anim:
        good = []
        with pytest.raises(zoetra.DamagedError) as caught:
            for frame in anim:
                good.append(frame.array)
        # Every later read fails at the same frame.
        with pytest.raises(zoetra.DamagedError) as again:
            next(anim)
    for error in (caught.value, again.value):
        assert (error.frame, error.status, error.text) == (a["delivered"], a["end_status"], a["end_text"])
    assert len(good) == a["delivered"]
    if good:
        np.testing.assert_array_equal(np.stack(good), LIBRARY.frames(name))
    assert f"frame {a['delivered']}" in str(caught.value)


@pytest.mark.parametrize("name", LIBRARY.damaged)
def test_read_frames_of_a_damaged_file_raises_with_its_frame(name):
    a = LIBRARY.animations[name]
    with pytest.raises(zoetra.DamagedError) as caught:
        zoetra.read_frames(LIBRARY.path(name))
    assert caught.value.frame == a["delivered"]


def test_a_seek_past_damage_fails_without_a_frame():
    # Frame 1 is damaged; frame 2 needs it drawn, so a seek to frame 2 decodes it.
    name = "bad_data_check_in_frame_1"
    a = LIBRARY.animations[name]
    with zoetra.open(LIBRARY.path(name)) as anim:
        with pytest.raises(zoetra.DamagedError) as caught:
            anim.seek(sum(a["delays_us"][:2]) / 1000)
        assert caught.value.frame is None
        assert caught.value.status != a["end_status"]
        # A rewind reads afresh.
        anim.rewind()
        assert next(anim).index == 0


class FailingStream(io.RawIOBase):
    """Reads a file, then raises its own error after `limit` bytes."""

    def __init__(self, data, limit, error):
        self._data = io.BytesIO(data)
        self._limit = limit
        self._error = error

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=io.SEEK_SET):
        return self._data.seek(offset, whence)

    def tell(self):
        return self._data.tell()

    def readinto(self, buffer):
        if self._data.tell() >= self._limit:
            raise self._error
        return self._data.readinto(buffer)


@pytest.mark.parametrize("limit", [0, "frames"])
def test_the_file_objects_own_error_propagates(limit):
    data = LIBRARY.path("threads_0").read_bytes()
    stream = FailingStream(data, 0 if limit == 0 else len(data) // 2, ConnectionResetError("gone"))
    with pytest.raises(ConnectionResetError, match="gone"):
        with zoetra.open(stream) as anim:
            for _ in anim:
                pass


def test_a_read_that_returns_too_much_is_an_error():
    class Overfull(io.RawIOBase):
        def readable(self):
            return True

        def read(self, size=-1):
            return b"\x89PNG\r\n\x1a\n" * (size + 1)

    with pytest.raises(ValueError, match="returned"):
        zoetra.open(Overfull())


@pytest.mark.parametrize("error", [
    zoetra.NotPNGError(-1, "not a PNG file"),
    zoetra.ReadError(-2, "no such file", "missing.png"),
    zoetra.DamagedError(-3, "the file is damaged at this frame", 4, "clip.png"),
    zoetra.DamagedError(-3, "the file is damaged before the seek position", None),
])
def test_errors_pickle_whole(error):
    # Dask's workers send a refusal to the client pickled.
    restored = pickle.loads(pickle.dumps(error))
    assert type(restored) is type(error)
    assert (restored.status, restored.text, restored.filename, str(restored)) == (
        error.status, error.text, error.filename, str(error))
    assert getattr(restored, "frame", None) == getattr(error, "frame", None)
