"""The GIL is released while a frame decodes: threads decode files in
parallel with the serial results. One animation used from several threads
takes one call at a time."""

import io
import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import zoetra
from expected import LIBRARY


def digest(source):
    """Every frame of a file, summed per frame, with its delays."""
    with zoetra.open(source) as anim:
        return [(int(f.array.sum(dtype=np.uint64)), f.delay) for f in anim]


def wall(work):
    started = time.perf_counter()
    result = work()
    return time.perf_counter() - started, result


CORES = len(os.sched_getaffinity(0))


@pytest.mark.skipif(CORES < 2, reason="one processor cannot decode two files at once")
def test_eight_threads_decode_eight_files_faster_than_one():
    files = LIBRARY.threads
    serial_results = [digest(path) for path in files]

    def serial():
        return [digest(path) for path in files]

    def parallel():
        with ThreadPoolExecutor(max_workers=len(files)) as pool:
            return list(pool.map(digest, files))

    # The best of three of each, alternating, so that another process's
    # burst on a busy machine costs one round, not the verdict.
    serial_walls, parallel_walls = [], []
    for _ in range(3):
        seconds, result = wall(serial)
        serial_walls.append(seconds)
        assert result == serial_results
        seconds, result = wall(parallel)
        parallel_walls.append(seconds)
        assert result == serial_results
    # Two processors at least: ideally half the time; held to 0.8.
    ratio = min(parallel_walls) / min(serial_walls)
    print(f"8 files: serial {min(serial_walls):.3f} s, 8 threads {min(parallel_walls):.3f} s, "
          f"ratio {ratio:.2f} on {CORES} processors")
    assert ratio < 0.8


def test_file_objects_and_logs_on_threads_keep_their_results():
    # Their callbacks take the GIL back: each thread's reads and lines stay its own.
    names = LIBRARY.complete
    expected = {name: digest(LIBRARY.path(name)) for name in names}

    def decode(name):
        lines = []
        data = LIBRARY.path(name).read_bytes()
        with zoetra.open(io.BytesIO(data), log=lambda kind, text: lines.append(kind)) as anim:
            got = [(int(f.array.sum(dtype=np.uint64)), f.delay) for f in anim]
        return got, lines.count("frame")

    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(decode, names * 4))
    for name, (got, frame_lines) in zip(names * 4, results):
        assert got == expected[name]
        assert frame_lines == len(got)


def test_one_animation_shared_by_threads_gives_each_frame_once():
    path = LIBRARY.threads[0]
    taken = []
    lock = threading.Lock()
    with zoetra.open(path) as anim:
        def take():
            for frame in anim:
                with lock:
                    taken.append(frame.index)

        threads = [threading.Thread(target=take) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        count = len(anim)
    assert sorted(taken) == list(range(count))


def test_a_callback_cannot_move_its_own_animation():
    errors = []

    def log(kind, text):
        try:
            next(anim)
        except RuntimeError as e:
            errors.append(e)
        # Queries of the same animation are allowed from its callbacks.
        errors.append(anim.duration)

    with zoetra.open(LIBRARY.path("thirds"), log=log) as anim:
        next(anim)
    assert isinstance(errors[0], RuntimeError) and "own callbacks" in str(errors[0])
    assert errors[1] == LIBRARY.animations["thirds"]["duration_us"] / 1000
