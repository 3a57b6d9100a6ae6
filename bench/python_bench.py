"""The Python module against Pillow's own APNG reader and against ffmpeg
spawned from Python, every frame of each file as a numpy array; the
module's cost over the C library; eight files on eight threads against one.

    python_bench.py --tool build/bin/zoetra [--rounds N] FILE...

For each file, in alternating rounds (medians reported):
  zoetra   zoetra.open, every frame's array (a copy each, the default)
  Pillow   Image.open, seek through the frames, numpy.asarray of each
  ffmpeg   ffmpeg -i FILE -f rawvideo -pix_fmt rgba -, its output as one
           (frames, height, width, 4) array; CPU time is its own
  C        the tool's `bench` (the library's views, fastest of N runs)
           against the module's views (copy=False), fastest of N
Targets: zoetra <= 0.4 x Pillow's time; the module's views <= 1.10 x the
C library's; 8 files on 8 threads >= 5 x one thread's throughput on an
8-core machine (the table says how many the machine has).
"""

import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

import zoetra


def cpu_seconds(who):
    usage = resource.getrusage(who)
    return usage.ru_utime + usage.ru_stime


def timed(work):
    """Wall and CPU seconds of work(): this process's, and its children's."""
    wall, cpu, children = time.perf_counter(), cpu_seconds(resource.RUSAGE_SELF), \
        cpu_seconds(resource.RUSAGE_CHILDREN)
    work()
    return (time.perf_counter() - wall,
            cpu_seconds(resource.RUSAGE_SELF) - cpu + cpu_seconds(resource.RUSAGE_CHILDREN) - children)


def zoetra_arrays(path, copy=True):
    with zoetra.open(path, copy=copy) as anim:
        for frame in anim:
            frame.array


def pillow_arrays(path):
    with Image.open(path) as im:
        for index in range(im.n_frames):
            im.seek(index)
            np.asarray(im)


def ffmpeg_arrays(path, width, height):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                         stdout=subprocess.PIPE, check=True).stdout
    np.frombuffer(out, np.uint8).reshape(-1, height, width, 4)


def c_library_ms(tool, path, runs):
    """The library's own playthrough, views, fastest of `runs`."""
    report = subprocess.run([tool, "bench", "--runs", str(runs), path], capture_output=True, text=True,
                            check=True).stdout
    return float(re.search(r"\(([0-9.]+) ms in all\)", report).group(1))


def fastest_ms(work, runs):
    best = float("inf")
    for _ in range(runs):
        best = min(best, timed(work)[0])
    return best * 1000


def write_ffmpeg_files(directory, seconds):
    """APNGs ffmpeg's own encoder writes: 640x480 RGBA blending over, 720p
    RGB with sub-frames, a 1080p RGBA sprite."""
    os.makedirs(directory, exist_ok=True)
    sources = {
        "ffmpeg-rgba-640x480.png": ["-f", "lavfi", "-i", "testsrc2=s=640x480:r=25,format=rgba"],
        "ffmpeg-rgb-1280x720.png": [
            "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25", "-f", "lavfi", "-i", "testsrc=s=320x240:r=25",
            "-filter_complex", "[0]trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB[bg];"
                               "[bg][1]overlay=x='mod(t*300,960)':y=200,format=rgb24"],
        "ffmpeg-rgba-1920x1080.png": [
            "-f", "lavfi", "-i", "color=c=black@0.0:s=1920x1080:r=25,format=rgba",
            "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-filter_complex",
            "[1]format=rgba[s];[0][s]overlay=x='mod(t*500,1760)':y='mod(t*300,960)',format=rgba"],
    }
    paths = []
    for name, arguments in sources.items():
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *arguments, "-t", str(seconds),
                            "-plays", "0", "-f", "apng", path + ".part"], check=True)
            os.replace(path + ".part", path)
        paths.append(path)
    return paths


def compare_files(paths, tool, rounds):
    print(f"{'file':<28} {'frames':>6} {'size':>9} | {'zoetra ms':>15} {'Pillow ms':>15} {'z/P':>5} |"
          f" {'ffmpeg ms':>15} {'z/ff':>5} | {'C ms':>7} {'views ms':>8} {'v/C':>5}")
    print(f"{'':<28} {'':>6} {'':>9} | {'wall/cpu':>15} {'wall/cpu':>15} {'cpu':>5} |"
          f" {'wall/cpu':>15} {'cpu':>5} | {'fastest':>7} {'fastest':>8} {'':>5}")
    worst = {"pillow": 0.0, "overhead": 0.0}
    for path in paths:
        with zoetra.open(path) as anim:
            frames, width, height = len(anim), anim.width, anim.height
        figures = {"zoetra": [], "pillow": [], "ffmpeg": []}
        for _ in range(rounds):
            figures["zoetra"].append(timed(lambda: zoetra_arrays(path)))
            figures["pillow"].append(timed(lambda: pillow_arrays(path)))
            figures["ffmpeg"].append(timed(lambda: ffmpeg_arrays(path, width, height)))
        med = {who: (statistics.median(w for w, _ in f) * 1000, statistics.median(c for _, c in f) * 1000)
               for who, f in figures.items()}
        c_ms = c_library_ms(tool, path, rounds)
        views_ms = fastest_ms(lambda: zoetra_arrays(path, copy=False), rounds)
        versus_pillow = med["zoetra"][1] / med["pillow"][1]
        worst["pillow"] = max(worst["pillow"], versus_pillow)
        worst["overhead"] = max(worst["overhead"], views_ms / c_ms)

        def pair(who):
            return f"{med[who][0]:7.1f}/{med[who][1]:<7.1f}"
        print(f"{os.path.basename(path):<28} {frames:>6} {f'{width}x{height}':>9} | {pair('zoetra')} "
              f"{pair('pillow')} {versus_pillow:5.2f} | {pair('ffmpeg')} {med['zoetra'][1] / med['ffmpeg'][1]:5.2f} |"
              f" {c_ms:7.1f} {views_ms:8.1f} {views_ms / c_ms:5.2f}")
    return worst


def compare_threads(path, rounds):
    """Eight files (the same one eight times) on one thread and on eight."""
    files = [path] * 8

    def one_thread():
        for f in files:
            zoetra_arrays(f)

    def eight_threads():
        with ThreadPoolExecutor(max_workers=8) as pool:
            list(pool.map(zoetra_arrays, files))

    serial, parallel = [], []
    for _ in range(rounds):
        serial.append(timed(one_thread)[0])
        parallel.append(timed(eight_threads)[0])
    gain = statistics.median(serial) / statistics.median(parallel)
    cores = len(os.sched_getaffinity(0))
    print(f"8 x {os.path.basename(path)}: one thread {statistics.median(serial) * 1000:.0f} ms, "
          f"8 threads {statistics.median(parallel) * 1000:.0f} ms: {gain:.2f} x the throughput "
          f"on {cores} processors (of {os.cpu_count()})")
    return gain, cores


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the zoetra tool of the same build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--ffmpeg-dir", help="write ffmpeg's APNGs here and add them")
    parser.add_argument("--ffmpeg-seconds", type=int, default=4)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = list(args.files)
    if args.ffmpeg_dir:
        files += write_ffmpeg_files(args.ffmpeg_dir, args.ffmpeg_seconds)
    version = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout.split("\n")[0]
    print(f"zoetra {zoetra.__version__} (library {zoetra.library_version}), Pillow {Image.__version__}, "
          f"numpy {np.__version__}, {' '.join(version.split()[:3])}; Python {sys.version.split()[0]}; "
          f"{args.rounds} rounds, medians")
    worst = compare_files(files, args.tool, args.rounds)
    gain, cores = compare_threads(next((f for f in files if "640x480" in f), files[0]), args.rounds)
    print(f"targets: zoetra/Pillow CPU <= 0.40 on every file (worst {worst['pillow']:.2f}); "
          f"views/C <= 1.10 (worst {worst['overhead']:.2f}); 8 threads >= 5.0 x on 8 cores "
          f"({gain:.2f} x on {cores})")


if __name__ == "__main__":
    main()
