"""What the library itself delivers for each test file, as the project's
fixture writer (zoetra_make_python_fixtures, through the C header) recorded
it in ZOETRA_PYTHON_FIXTURES: the files, the library's frames in each
layout, and what it tells of them."""

import io
import json
import os
import pathlib
from typing import Any, Dict, List

import numpy as np

# The library's trace kinds (ZOETRA_TRACE_*) as the module names them.
TRACE_KINDS = {1: "frame", 2: "skipped", 3: "warning", 4: "error"}


class Library:
    def __init__(self, directory: pathlib.Path) -> None:
        self.directory = directory
        manifest = json.loads((directory / "manifest.json").read_text())
        self.layouts: List[str] = manifest["layouts"]
        self.animations: Dict[str, Dict[str, Any]] = manifest["animations"]
        self.refused: Dict[str, Dict[str, Any]] = manifest["refused"]
        self.threads = [directory / name for name in manifest["threads"]]
        # Files that play to their end, and those damaged or cut.
        self.complete = sorted(n for n, a in self.animations.items() if a["end_status"] == 0)
        self.damaged = sorted(n for n, a in self.animations.items() if a["end_status"] != 0)

    def path(self, name: str) -> pathlib.Path:
        return self.directory / f"{name}.png"

    def frames(self, name: str, layout: str = "RGBA") -> np.ndarray:
        """The library's pictures, (frames, height, width, channels)."""
        a = self.animations[name]
        raw = (self.directory / f"{name}.{layout}.raw").read_bytes()
        dtype = np.dtype(np.uint16 if layout == "RGBA16" else np.uint8)
        shape = (a["delivered"], a["height"], a["width"])
        samples = len(raw) // dtype.itemsize
        channels = samples // max(1, shape[0] * shape[1] * shape[2])
        return np.frombuffer(raw, dtype).reshape(shape + (channels,))


def _directory() -> pathlib.Path:
    named = os.environ.get("ZOETRA_PYTHON_FIXTURES")
    if not named:
        raise RuntimeError("ZOETRA_PYTHON_FIXTURES names no directory: scripts/test-python.sh writes the "
                           "files with zoetra_make_python_fixtures and sets it")
    return pathlib.Path(named)


LIBRARY = Library(_directory())


class ForwardStream(io.RawIOBase):
    """A stream that reads only forwards, as a pipe or an HTTP response."""

    def __init__(self, data: bytes) -> None:
        self._data = io.BytesIO(data)

    def readable(self) -> bool:
        return True

    def readinto(self, buffer: Any) -> int:
        return self._data.readinto(buffer)


# The kinds of source zoetra.open takes, each made from a file's path.
SOURCES = {
    "path": lambda path: path,
    "str path": str,
    "bytes": lambda path: path.read_bytes(),
    "memoryview": lambda path: memoryview(bytearray(path.read_bytes())),
    "file object": lambda path: io.BytesIO(path.read_bytes()),
    "forward stream": lambda path: ForwardStream(path.read_bytes()),
}
