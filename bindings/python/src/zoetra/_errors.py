"""The exceptions: one class for each kind of refusal the library reports."""

from __future__ import annotations

from typing import Any, Optional, Tuple, Union

Filename = Union[str, bytes, None]


class Error(Exception):
    """Zoetra refused the input or a frame.

    ``status`` is the library's status code (negative), ``text`` its English
    text for it (``apiApngStatusText``), ``filename`` the path opened (None
    for bytes and file objects).
    """

    def __init__(self, status: int, text: str, filename: Filename = None) -> None:
        super().__init__(text)
        self.status = status
        self.text = text
        self.filename = filename

    def __str__(self) -> str:
        if self.filename is None:
            return self.text
        return f"{self.filename!r}: {self.text}"

    def __reduce__(self) -> Tuple[Any, ...]:
        # Exceptions cross processes (Dask's workers) pickled.
        return (type(self), (self.status, self.text, self.filename))


class NotPNGError(Error):
    """The input is not an animated PNG: not a PNG file at all."""


class StillPNGError(NotPNGError):
    """A PNG, but a still one: it has no animation control chunk (acTL)."""


class FormatError(Error):
    """The file breaks the format's rules: refused at open, nothing delivered."""


class LimitError(Error):
    """The file needs more than a limit allows (pixels, frames, memory)."""


class DamagedError(Error):
    """The file is damaged (or cut short) at frame ``frame``.

    ``frame`` frames were delivered before it (0 when the open itself met
    the damage); ``None`` when a seek met it before any frame came.
    """

    def __init__(self, status: int, text: str, frame: Optional[int], filename: Filename = None) -> None:
        super().__init__(status, text, filename)
        self.frame = frame

    def __str__(self) -> str:
        where = super().__str__()
        return where if self.frame is None else f"{where} (frame {self.frame})"

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.status, self.text, self.frame, self.filename))


class ReadError(Error, OSError):
    """The input could not be read: a missing or unreadable file, a stream
    that cannot seek where asked. An exception the file object itself
    raised propagates unchanged instead."""
