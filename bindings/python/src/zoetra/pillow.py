"""Pillow reads animated PNG through Zoetra.

    import zoetra.pillow
    zoetra.pillow.register()

    with Image.open("clip.png") as im:      # an APNG: Zoetra's frames
        for i in range(im.n_frames):
            im.seek(i)
            show(im, im.info["duration"])

After ``register()``, ``Image.open`` gives animated PNG files to this
plugin, ahead of Pillow's own PNG reader; still PNG files, and animated
ones the library refuses, stay with Pillow's reader. Frames are RGBA
images, each the whole picture after the frame as the file defines it;
``n_frames``, ``is_animated``, ``seek``/``tell``, ``info["duration"]``
(milliseconds, the frame's own) and ``info["loop"]`` (0 for ever) follow
Pillow's APNG reader. A damaged frame raises OSError (from
``zoetra.DamagedError``) where it is reached.
"""

from __future__ import annotations

from typing import IO, Any, List, Optional

from PIL import Image, ImageFile

from . import DamagedError, Error, Frame, LimitError, _zoetra
from . import open as _open_animation

# The plugin's name in Pillow's registry; Image.open(..., formats=["PNG"])
# still asks Pillow's own reader alone.
FORMAT = "ZOETRA"
_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _accept(prefix: bytes) -> bool:
    # Pillow shows a plugin 16 bytes; whether a PNG is animated is told
    # further in, where _open looks.
    return prefix[:8] == _SIGNATURE


def _read_animated(fp: IO[bytes]) -> bytes:
    """The whole file, if it is an animated PNG; else SyntaxError, which
    passes the file to the next reader without reading it all."""
    data = b""
    want = 4096
    while True:
        more = fp.read(want - len(data))
        data += more
        verdict = _zoetra.probe(data)
        if verdict == _zoetra.PROBE_ANIMATED:
            return data + fp.read()
        if verdict != _zoetra.PROBE_UNDECIDED or not more:
            raise SyntaxError("not an animated PNG file")
        want *= 4


def _max_pixels() -> Optional[int]:
    # Pillow's own bound for a decompression bomb, applied before the
    # library allocates the canvas rather than after.
    return None if Image.MAX_IMAGE_PIXELS is None else 2 * Image.MAX_IMAGE_PIXELS


class ZoetraImageFile(ImageFile.ImageFile):
    format = "PNG"
    format_description = "Portable network graphics (animated, decoded by Zoetra)"

    def _open(self) -> None:
        data = _read_animated(self.fp)
        try:
            self._animation = _open_animation(data, max_pixels=_max_pixels(), copy=False)
        except LimitError as e:
            raise Image.DecompressionBombError(f"{e.text}: could be a decompression bomb DOS attack") from e
        except Error as e:
            raise SyntaxError(str(e)) from e
        animation = self._animation
        # Pillow 10 keeps the mode behind a property.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = "RGBA"
        else:
            self.mode = "RGBA"
        self._size = (animation.width, animation.height)
        self.n_frames = len(animation)
        self.is_animated = self.n_frames > 1
        self.custom_mimetype = "image/apng"
        self.info["loop"] = animation.loop_count
        delays = animation.delays
        self.info["duration"] = delays[0] if delays else 0.0
        self.tile: List[Any] = []
        self._frame_index = 0
        self._frame: Optional[Frame] = None  # the animation's last frame, a view
        self._loaded = -1  # the frame self.im holds

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._compose(frame)
        self._frame_index = frame

    def tell(self) -> int:
        return self._frame_index

    def _compose(self, index: int) -> Frame:
        """Brings the animation to frame `index` and returns it, from a rewind
        when it lies behind. Without a frame held, the animation stands at
        the first."""
        animation = self._animation
        frame = self._frame
        if frame is not None and frame.index == index:
            return frame
        try:
            if frame is not None and index < frame.index:
                self._frame = frame = None
                animation.rewind()
            while frame is None or frame.index < index:
                frame = self._frame = next(animation)
        except DamagedError as e:
            self._frame = None
            animation.rewind()
            raise OSError(f"frame {e.frame}: {e.text}") from e
        except StopIteration:
            self._frame = None
            animation.rewind()
            raise EOFError("no more images in APNG file") from None
        self.info["duration"] = frame.delay
        return frame

    def load(self) -> Any:
        if self._loaded != self._frame_index:
            array = self._compose(self._frame_index).array
            self.im = Image.core.new("RGBA", self.size)
            self.frombytes(array)
            self._loaded = self._frame_index
        return super().load()

    def close(self) -> None:
        self._animation.close()
        super().close()

    def __exit__(self, *args: Any) -> None:
        self._animation.close()
        super().__exit__(*args)


def register() -> None:
    """Makes Image.open read animated PNG through Zoetra, ahead of Pillow's
    own PNG reader. Calling it again changes nothing."""
    Image.register_open(FORMAT, ZoetraImageFile, _accept)
    # Image.open asks the readers in Image.ID's order.
    Image.ID[:] = [FORMAT] + [name for name in Image.ID if name != FORMAT]
