"""Zoetra: animated PNG (APNG) files, frame by frame, as numpy arrays.

    import zoetra

    with zoetra.open("clip.png") as anim:
        for frame in anim:
            show(frame.array, frame.start, frame.delay)

Every frame is the whole picture after it, composed exactly as the file
defines it. Times are milliseconds on the file's own timeline, as floats.
"""

from __future__ import annotations

import io
import operator
import os
from typing import TYPE_CHECKING, Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy as np
from numpy.typing import NDArray

from . import _zoetra
from ._errors import (
    DamagedError,
    Error,
    FormatError,
    LimitError,
    NotPNGError,
    ReadError,
    StillPNGError,
)

if TYPE_CHECKING:
    from PIL import Image

__all__ = [
    "Animation",
    "DamagedError",
    "Error",
    "FormatError",
    "Frame",
    "LimitError",
    "NotPNGError",
    "ReadError",
    "Rect",
    "StillPNGError",
    "open",
    "read_frames",
]

__version__ = "1.2.0"
#: The version of the Zoetra library the module loaded.
library_version: str = _zoetra.library_version()


#: The limits ``open`` applies unless told otherwise (the library's own).
DEFAULT_MAX_PIXELS: int = _zoetra.DEFAULT_MAX_PIXELS
DEFAULT_MAX_FRAMES: int = _zoetra.DEFAULT_MAX_FRAMES
DEFAULT_MAX_BYTES: int = _zoetra.DEFAULT_MAX_BYTES

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, io.RawIOBase, io.BufferedIOBase, Any]
LogCallback = Callable[[str, str], Any]


class Rect(NamedTuple):
    """A rectangle of the canvas, in pixels."""

    x: int
    y: int
    width: int
    height: int

    @property
    def box(self) -> Tuple[int, int, int, int]:
        """(left, upper, right, lower), as Pillow's ``crop`` and ``paste`` take it."""
        return (self.x, self.y, self.x + self.width, self.y + self.height)

    @property
    def slices(self) -> Tuple[slice, slice]:
        """Rows and columns, to index a frame's array: ``array[rect.slices]``."""
        return (slice(self.y, self.y + self.height), slice(self.x, self.x + self.width))


# Pillow's mode and raw mode for each layout's pictures.
_IMAGE_MODES = {
    "RGBA": ("RGBA", "RGBA"),
    "BGRA": ("RGBA", "BGRA"),
    "RGBa": ("RGBa", "RGBa"),
    "BGRa": ("RGBa", "BGRa"),
    "RGBA16": ("RGBA", "RGBA;16L" if np.little_endian else "RGBA;16B"),
}


class Frame(_zoetra.Frame):
    """One delivered frame: the whole picture after it, and its time.

    ``array`` is the picture, shape (height, width, channels): the frame's
    own copy, or, opened with ``copy=False``, a read-only view of the
    library's picture, which ends with the animation's next frame, seek,
    rewind or close (a use after it raises ValueError). ``index`` counts
    from 0; ``start`` is where the frame begins on the file's timeline and
    ``delay`` how long it shows, both in milliseconds; ``changed`` is the
    Rect outside of which the picture equals the one delivered before it
    (the whole canvas after an open, a rewind or a seek); ``pixels`` names
    the array's layout. A frame pickles as its own copy.
    """

    __slots__ = ()

    def to_image(self) -> "Image.Image":
        """The picture as a Pillow image: RGBA, or RGBa for the premultiplied
        layouts (RGBA16 is given its upper 8 bits, as Pillow has no 16-bit RGBA)."""
        from PIL import Image

        array = self.array
        mode, raw = _IMAGE_MODES[self.pixels]
        return Image.frombytes(mode, (array.shape[1], array.shape[0]), array, "raw", raw)

    def __repr__(self) -> str:
        return (f"<zoetra.Frame {self.index}: {self.start:g} ms for {self.delay:g} ms, "
                f"changed {tuple(self.changed)}>")


_zoetra.set_classes(Frame, Rect, (Error, NotPNGError, StillPNGError, FormatError, LimitError, DamagedError,
                                  ReadError))


class Animation:
    """An open APNG file, as ``zoetra.open`` returns it.

    Iterating it yields the frames from where it stands (``seek`` and
    ``rewind`` move it); it closes as a context manager or with ``close``.
    One call at a time runs on it; calls from other threads wait.
    """

    def __init__(self, decoder: "_zoetra.Decoder") -> None:
        self._decoder = decoder

    @property
    def width(self) -> int:
        return self._decoder.width

    @property
    def height(self) -> int:
        return self._decoder.height

    @property
    def shape(self) -> Tuple[int, int, int]:
        """Every frame's array shape: (height, width, channels)."""
        return self._decoder.shape

    @property
    def dtype(self) -> "np.dtype[Any]":
        """Every frame's array type: uint8, or uint16 for RGBA16."""
        return self._decoder.dtype

    @property
    def pixels(self) -> str:
        """The layout the frames come in: 'RGBA', 'BGRA', 'RGBa', 'BGRa' or 'RGBA16'."""
        return self._decoder.pixels

    @property
    def bit_depth(self) -> int:
        """The file's own bits a sample: 1, 2, 4 or 8 (palette and grey), 8 or 16."""
        return self._decoder.bit_depth

    @property
    def loop_count(self) -> int:
        """How many times the file wants the animation played; 0 is for ever."""
        return self._decoder.loop_count

    @property
    def duration(self) -> float:
        """The sum of the frames' delays, milliseconds."""
        return self._decoder.duration / 1000

    @property
    def delays(self) -> List[float]:
        """Each frame's delay, milliseconds. A file cut short, or a stream read
        forwards only, gives those of the frames whose control it has read."""
        return [delay / 1000 for delay in self._decoder.delays()]

    @property
    def closed(self) -> bool:
        return self._decoder.closed

    def __len__(self) -> int:
        return self._decoder.frames

    def __iter__(self) -> Iterator[Frame]:
        # The decoder iterates its frames itself: nothing between the loop and it.
        return self._decoder

    def __next__(self) -> Frame:
        return self._decoder.next_frame()

    def seek(self, time: float) -> None:
        """Positions the animation so that the next frame is the one on screen
        at ``time`` milliseconds: from a playthrough's picture, never a guess.
        0 or less is the first frame; the duration or more leaves none."""
        self._decoder.seek(_microseconds(time))

    def rewind(self) -> None:
        """Goes back to the first frame, as for looping."""
        self._decoder.rewind()

    def close(self) -> None:
        """Releases the decoder (once no view of its picture is left)."""
        self._decoder.close()

    def __enter__(self) -> "Animation":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __reduce__(self) -> Tuple[Any, ...]:
        raise TypeError("an open zoetra.Animation cannot be pickled: send the path or the bytes, "
                        "and open it where it is decoded")

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self)} frames"
        return f"<zoetra.Animation {self.width}x{self.height} {self.pixels}, {state}>"


def _microseconds(milliseconds: float) -> int:
    value = float(milliseconds)
    if value != value:
        raise ValueError("a time cannot be NaN")
    return round(max(min(value, 9.2e15), -9.2e15) * 1000)


def _limit(name: str, value: Optional[int]) -> int:
    if value is None:
        return 0  # the library's "no limit"
    value = operator.index(value)
    if value < 1:
        raise ValueError(f"{name} must be positive, or None for no limit")
    return value


def _source_arguments(source: Source) -> Dict[str, Any]:
    if isinstance(source, (str, os.PathLike)):
        return {"path": source}
    if hasattr(source, "read"):
        if isinstance(source, io.TextIOBase):
            raise TypeError("zoetra.open reads a binary file object, not a text one")
        return {"stream": source}
    try:
        memoryview(source)
    except TypeError:
        raise TypeError("zoetra.open takes a path, bytes-like data or a binary file object, "
                        f"not {type(source).__name__}") from None
    return {"data": source}


def open(  # noqa: A001 - the module's entry point, as io.open and PIL.Image.open
    source: Source,
    *,
    pixels: str = "RGBA",
    threads: int = 1,
    max_pixels: Optional[int] = DEFAULT_MAX_PIXELS,
    max_frames: Optional[int] = DEFAULT_MAX_FRAMES,
    max_bytes: Optional[int] = DEFAULT_MAX_BYTES,
    start: float = 0.0,
    log: Optional[LogCallback] = None,
    copy: bool = True,
) -> Animation:
    """Opens an APNG file.

    ``source`` is a path, bytes-like data (kept, unchanged, until the
    animation closes), or a binary file object read through its ``read``
    (and ``seek``, where ``seekable()`` says so) from where it stands.
    ``pixels`` is the frames' layout: 'RGBA' (the default), 'BGRA', 'RGBa'
    or 'BGRa' (premultiplied alpha, as Pillow names its mode), each uint8,
    or 'RGBA16' (uint16, straight alpha). ``threads`` > 1 decodes frames
    ahead on that many threads (0 lets the library choose); the results
    are the same. The limits refuse a file whose canvas, declared frames or
    memory would exceed them (None: no limit). ``start`` (ms) seeks there
    first. ``log(kind, text)`` receives the library's lines: kind 'frame',
    'skipped', 'warning' or 'error' (libpng's). ``copy=False`` makes each
    frame's array a read-only view of the library's picture that ends with
    the next frame, saving the copy.
    """
    threads = operator.index(threads)
    if threads < 0:
        raise ValueError("threads must be 0 (the library chooses) or more")
    decoder = _zoetra.Decoder(
        **_source_arguments(source),
        pixels=pixels,
        threads=threads,
        max_pixels=_limit("max_pixels", max_pixels),
        max_frames=_limit("max_frames", max_frames),
        max_bytes=_limit("max_bytes", max_bytes),
        log=log,
        copy=bool(copy),
    )
    animation = Animation(decoder)
    if start:
        try:
            animation.seek(start)
        except BaseException:
            animation.close()
            raise
    return animation


def read_frames(
    source: Source,
    pixels: str = "RGBA",
    *,
    threads: int = 1,
    max_pixels: Optional[int] = DEFAULT_MAX_PIXELS,
    max_frames: Optional[int] = DEFAULT_MAX_FRAMES,
    max_bytes: Optional[int] = DEFAULT_MAX_BYTES,
) -> Tuple[NDArray[Any], List[float]]:
    """Every frame of a file at once: an array (frames, height, width,
    channels) and the list of the frames' delays in milliseconds. Each frame
    is decoded straight into the array; a damaged file raises DamagedError."""
    with open(source, pixels=pixels, threads=threads, max_pixels=max_pixels, max_frames=max_frames,
              max_bytes=max_bytes) as animation:
        decoder = animation._decoder
        frames = np.empty((len(animation),) + animation.shape, animation.dtype)
        delays: List[float] = []
        for i in range(len(frames)):
            delay = decoder.read_into(frames[i])
            if delay is None:
                frames = frames[:i]
                break
            delays.append(delay / 1000)
        return frames, delays
