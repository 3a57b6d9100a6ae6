"""The C extension: the library's handle. zoetra's Animation wraps it."""

from typing import Any, Callable, Iterator, List, Optional, Tuple, Type

import numpy as np

import zoetra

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

class Frame:
    def __init__(
        self, array: np.ndarray[Any, Any], index: int, start_us: int, delay_us: int, x: int, y: int,
        width: int, height: int, pixels: str, /
    ) -> None: ...
    @property
    def index(self) -> int: ...
    @property
    def pixels(self) -> str: ...
    @property
    def array(self) -> np.ndarray[Any, Any]: ...
    @property
    def start(self) -> float: ...
    @property
    def delay(self) -> float: ...
    @property
    def changed(self) -> zoetra.Rect: ...

class Decoder:
    width: int
    height: int
    frames: int
    loop_count: int
    bit_depth: int
    pixels: str
    shape: Tuple[int, int, int]
    dtype: np.dtype[Any]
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
        copy: bool = ...,
    ) -> None: ...
    def __iter__(self) -> Iterator[zoetra.Frame]: ...
    def __next__(self) -> zoetra.Frame: ...
    def next_frame(self) -> zoetra.Frame: ...
    def read_into(self, buffer: Any) -> Optional[int]: ...
    def seek(self, microseconds: int) -> None: ...
    def rewind(self) -> None: ...
    def close(self) -> None: ...
    def delays(self) -> List[int]: ...

def set_classes(frame: Type[Frame], rect: Type[zoetra.Rect], errors: Tuple[Type[Error], ...], /) -> None: ...
def status_text(status: int) -> str: ...
def probe(data: Any) -> int: ...
def library_version() -> str: ...
