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


# Where Pillow's own APNG reader (Pillow 9.4, its frames converted to RGBA)
# gives other pictures than the library's, and why: Pillow is wrong in each.
TRANSLUCENT_OVER = ("translucent OVER: Pillow pastes a frame through its own alpha as the mask, so the alpha "
                    "becomes as*as + ad*(1 - as) rather than as + ad*(1 - as), and colours over translucent "
                    "pixels are not weighted by their alpha")
OPAQUE_BACKGROUND = ("a region disposed to BACKGROUND in a file without alpha: Pillow keeps the file's mode "
                     "(L, RGB), which has no transparency, and the cleared pixels come out opaque black")
PALETTE_BACKGROUND = ("palette: a region disposed to BACKGROUND is filled with palette index 0, that entry's "
                      "colour (and with tRNS its alpha) instead of transparent black")
GREY16 = ("16-bit grey: Pillow's image is of mode I, 16-bit values, and its conversion to RGBA clips them at "
          "255 rather than scaling them")
DEFAULT_IMAGE = "a default image outside the animation: Pillow counts it as frame 0"
INTERLACED = "interlaced frames: Pillow's reader raises TypeError from its decoder at the second frame"
PILLOWS_OWN_DIFFERS = {
    **dict.fromkeys(["grey1", "grey2", "grey4", "grey8", "grey8_trns", "rgb8", "rgb16", "rgb8_trns"],
                    OPAQUE_BACKGROUND),
    **dict.fromkeys(["palette4", "palette4_trns", "palette8", "palette8_trns"], PALETTE_BACKGROUND),
    **dict.fromkeys(["rgba8", "rgba16", "grey_alpha8", "grey_alpha16", "translucent_over_rgba",
                     "translucent_over_grey_alpha", "first_frame_previous", "chained_previous",
                     "interlaced_plain_twin"] +
                    [f"dispose_{d}_blend_{b}" for d in ("none", "background", "previous")
                     for b in ("source", "over")], TRANSLUCENT_OVER),
    "grey16": GREY16,
    "hidden_default_image": DEFAULT_IMAGE,
    "interlaced": INTERLACED,
}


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
