"""Nothing leaks over 1,000 open / iterate / close cycles: Python's
allocations (tracemalloc, numpy's arrays included) and the process's
resident memory stay flat."""

import gc
import io
import os
import tracemalloc

import zoetra
from expected import LIBRARY

NAME = "dispose_previous_blend_over"
CYCLES = 1000


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def cycle(i, data):
    # Each kind of source and both kinds of frame, a damaged file and a refusal.
    source = (LIBRARY.path(NAME), data, io.BytesIO(data))[i % 3]
    with zoetra.open(source, copy=bool(i % 2), log=(lambda *line: None) if i % 5 == 0 else None) as anim:
        for n, frame in enumerate(anim):
            frame.array
            if n == 2:
                break
        anim.seek(anim.duration / 2)
        next(anim).array
    try:
        zoetra.read_frames(LIBRARY.path("cut_in_frame_1"))
    except zoetra.DamagedError:
        pass
    try:
        zoetra.open(b"not a PNG at all")
    except zoetra.NotPNGError:
        pass


def test_a_thousand_cycles_leak_nothing():
    data = LIBRARY.path(NAME).read_bytes()
    for i in range(50):  # caches, arenas and the allocator settle first
        cycle(i, data)
    gc.collect()
    tracemalloc.start()
    traced_before = tracemalloc.get_traced_memory()[0]
    resident_before = resident_bytes()
    for i in range(CYCLES):
        cycle(i, data)
    gc.collect()
    traced_growth = tracemalloc.get_traced_memory()[0] - traced_before
    tracemalloc.stop()
    resident_growth = resident_bytes() - resident_before
    print(f"{CYCLES} cycles: traced {traced_growth} bytes, resident {resident_growth / 2**20:.1f} MiB more")
    # A frame or an exception left behind each cycle would add a hundred
    # bytes and more a cycle; a handle, with libpng's reader and its
    # inflate state, tens of kilobytes.
    assert traced_growth < 64 * 1024
    assert resident_growth < 8 * 2**20
