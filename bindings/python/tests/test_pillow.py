"""Pillow through Zoetra: Image.open and seek give the library's frames in
Pillow's conventions; Frame.to_image gives Pillow images of each layout.
Pillow's own APNG reader is kept beside as the comparison, its differences
named."""

import io

import numpy as np
import pytest

import zoetra
from expected import LIBRARY

Image = pytest.importorskip("PIL.Image")
import zoetra.pillow  # noqa: E402  (Pillow must be there first)

zoetra.pillow.register()


def pillow_source(name, source):
    path = LIBRARY.path(name)
    return path if source == "path" else io.BytesIO(path.read_bytes())


@pytest.mark.parametrize("source", ["path", "file object"])
@pytest.mark.parametrize("name", LIBRARY.complete)
def test_image_open_and_seek_give_the_librarys_frames(name, source):
    a = LIBRARY.animations[name]
    expected = LIBRARY.frames(name, "RGBA")
    count = a["frames"]
    with Image.open(pillow_source(name, source)) as im:
        assert isinstance(im, zoetra.pillow.ZoetraImageFile)
        assert (im.format, im.mode, im.size) == ("PNG", "RGBA", (a["width"], a["height"]))
        assert (im.n_frames, im.is_animated, im.info["loop"]) == (count, count > 1, a["loop_count"])
        assert im.get_format_mimetype() == "image/apng"
        # Forwards, backwards, and the same frame again.
        for index in list(range(count)) + list(range(count - 1, -1, -1)) + [count - 1, count - 1]:
            im.seek(index)
            assert im.tell() == index
            assert im.info["duration"] == a["delays_us"][index] / 1000
            np.testing.assert_array_equal(np.asarray(im), expected[index])
        with pytest.raises(EOFError):
            im.seek(count)
        with pytest.raises(EOFError):
            im.seek(-1)


def test_still_pngs_stay_with_pillows_own_reader():
    with Image.open(LIBRARY.path(LIBRARY.refused["still"]["file"])) as im:
        assert not isinstance(im, zoetra.pillow.ZoetraImageFile)
        assert (im.format, getattr(im, "n_frames", 1)) == ("PNG", 1)


def test_a_damaged_frame_raises_where_it_is_reached():
    name = "bad_crc_in_frame_2"
    a = LIBRARY.animations[name]
    expected = LIBRARY.frames(name, "RGBA")
    with Image.open(LIBRARY.path(name)) as im:
        for index in range(a["delivered"]):
            im.seek(index)
            np.testing.assert_array_equal(np.asarray(im), expected[index])
        with pytest.raises(OSError, match=f"frame {a['delivered']}") as caught:
            im.seek(a["delivered"])
        assert isinstance(caught.value.__cause__, zoetra.DamagedError)
        # The frames before it still come.
        im.seek(0)
        np.testing.assert_array_equal(np.asarray(im), expected[0])


def test_a_canvas_over_pillows_bomb_bound_is_refused_before_it_is_allocated(monkeypatch):
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 8)
    with pytest.raises(Image.DecompressionBombError):
        Image.open(LIBRARY.path("rgba8"))


def test_register_twice_keeps_one_entry_first():
    zoetra.pillow.register()
    assert Image.ID.count(zoetra.pillow.FORMAT) == 1 and Image.ID[0] == zoetra.pillow.FORMAT


# Pillow's own images of each layout, against the library's pictures in the
# layout Pillow holds them in.
TO_IMAGE = {
    "RGBA": ("RGBA", "RGBA", lambda frames: frames),
    "BGRA": ("RGBA", "RGBA", lambda frames: frames),
    "RGBa": ("RGBa", "RGBa", lambda frames: frames),
    "BGRa": ("RGBa", "RGBa", lambda frames: frames),
    "RGBA16": ("RGBA", "RGBA16", lambda frames: (frames >> 8).astype(np.uint8)),
}


@pytest.mark.parametrize("layout", LIBRARY.layouts)
@pytest.mark.parametrize("name", ["translucent_over_rgba", "rgba16", "palette8_trns", "grey_alpha16"])
def test_to_image_gives_each_layouts_picture(name, layout):
    mode, compared, convert = TO_IMAGE[layout]
    expected = convert(LIBRARY.frames(name, compared))
    with zoetra.open(LIBRARY.path(name), pixels=layout) as anim:
        images = [frame.to_image() for frame in anim]
    assert all(image.mode == mode for image in images)
    np.testing.assert_array_equal(np.stack([np.asarray(image) for image in images]), expected)


# Where Pillow's own APNG reader (Pillow 9.4) gives other pictures than the
# library's, and why.
PILLOWS_OWN_DIFFERS = {}


@pytest.mark.parametrize("name", [
    pytest.param(name, marks=pytest.mark.xfail(strict=True, reason=PILLOWS_OWN_DIFFERS[name]))
    if name in PILLOWS_OWN_DIFFERS else name
    for name in LIBRARY.complete
])
def test_pillows_own_reader_beside_the_library(name):
    expected = LIBRARY.frames(name, "RGBA")
    with Image.open(LIBRARY.path(name), formats=["PNG"]) as im:
        assert not isinstance(im, zoetra.pillow.ZoetraImageFile)
        frames = []
        for index in range(im.n_frames):
            im.seek(index)
            frames.append(np.asarray(im.convert("RGBA")))
    np.testing.assert_array_equal(np.stack(frames), expected)
