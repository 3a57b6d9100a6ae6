"""The C extension: the library's handle. zoetra's Animation wraps it."""

from typing import Any, Callable, List, Optional, Tuple, Type

from ._errors import Error

DEFAULT_MAX_PIXELS: int
DEFAULT_MAX_FRAMES: int
DEFAULT_MAX_BYTES: int
PROBE_UNDECIDED: int
PROBE_ANIMATED: int
PROBE_STILL: int
PROBE_NOT_PNG: int

class View:
    """The library's picture of one frame, read-only, as a buffer."""

class Decoder:
    width: int
    height: int
    pitch: int
    frames: int
    layout: int
    loop_count: int
    channels: int
    sample_bytes: int
    @property
    def duration(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    def __init__(
        self,
        *,
        path: Any = ...,
        data: Any = ...,
        stream: Any = ...,
        pixels: str = ...,
        threads: int = ...,
        max_pixels: int = ...,
        max_frames: int = ...,
        max_bytes: int = ...,
        log: Optional[Callable[[str, str], Any]] = ...,
    ) -> None: ...
    def read_into(self, buffer: Any) -> Optional[Tuple[int, int, int, int, int, int, int]]: ...
    def read_view(self) -> Optional[Tuple[View, int, int, int, int, int, int, int]]: ...
    def seek(self, microseconds: int) -> None: ...
    def rewind(self) -> None: ...
    def close(self) -> None: ...
    def delays(self) -> List[int]: ...

def set_errors(
    error: Type[Error],
    not_png: Type[Error],
    still_png: Type[Error],
    format: Type[Error],
    limit: Type[Error],
    damaged: Type[Error],
    read: Type[Error],
) -> None: ...
def status_text(status: int) -> str: ...
def probe(data: Any) -> int: ...
def library_version() -> str: ...
