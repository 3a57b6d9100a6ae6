"""The exceptions: one class for each kind of refusal the library reports."""

from __future__ import annotations

from typing import Any, Optional, Tuple


class Error(Exception):
    """Zoetra refused the input or a frame.

    ``status`` is the library's status code (negative), ``text`` its English
    text for it (``apiApngStatusText``).
    """

    def __init__(self, status: int, text: str) -> None:
        super().__init__(text)
        self.status = status
        self.text = text

    def __reduce__(self) -> Tuple[Any, ...]:
        # Exceptions cross processes (Dask's workers) pickled.
        return (type(self), (self.status, self.text))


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

    def __init__(self, status: int, text: str, frame: Optional[int]) -> None:
        super().__init__(status, text)
        self.frame = frame

    def __str__(self) -> str:
        if self.frame is None:
            return self.text
        return f"{self.text} (frame {self.frame})"

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.status, self.text, self.frame))


class ReadError(Error, OSError):
    """The input could not be read: a missing or unreadable file, a stream
    that failed or cannot seek. An exception the file object itself raised
    propagates unchanged instead."""
