"""A Python program as any other reads an animation with the installed
python3-zoetra: zoetra.read_frames, iteration and, through zoetra.pillow,
Pillow's Image.open, each held to what expected_frames wrote for FILE
(BASE.size, BASE.times, BASE.rgba): every picture the library's, every
start and delay the file's. For scripts/check-packages.sh.

Usage: python3 python_reader.py FILE BASE
"""

import sys

import numpy as np
from PIL import Image

import zoetra
import zoetra.pillow


def main(path, base):
    width, height = (int(v) for v in open(base + ".size").read().split())
    times = [tuple(int(v) for v in line.split()) for line in open(base + ".times")]
    expected = np.fromfile(base + ".rgba", np.uint8).reshape(len(times), height, width, 4)

    frames, delays = zoetra.read_frames(path)
    assert np.array_equal(frames, expected), "read_frames: other pictures than the library's"
    assert delays == [delay / 1000 for _, delay in times], f"read_frames: delays {delays}"
    with zoetra.open(path, copy=False) as anim:
        got = [(round(f.start * 1000), round(f.delay * 1000), np.array_equal(f.array, expected[f.index]))
               for f in anim]
    assert got == [(start, delay, True) for start, delay in times], f"iteration: {got}"

    zoetra.pillow.register()
    with Image.open(path) as im:
        assert isinstance(im, zoetra.pillow.ZoetraImageFile) and im.n_frames == len(times)
        for index, (_, delay) in enumerate(times):
            im.seek(index)
            assert np.array_equal(np.asarray(im), expected[index]), f"Pillow: frame {index}"
            assert im.info["duration"] == delay / 1000
    print(f"zoetra {zoetra.__version__} (library {zoetra.library_version}) from {zoetra.__file__}: "
          f"{len(times)} frames of {width}x{height}, each the library's, through numpy and Pillow")


if __name__ == "__main__":
    main(*sys.argv[1:])
