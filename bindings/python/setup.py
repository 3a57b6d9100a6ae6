"""Builds the zoetra module against an installed Zoetra, found with pkg-config.

The library comes from libzoetra-dev, or from any `cmake --install` prefix
named by PKG_CONFIG_PATH (PREFIX/lib/<triplet>/pkgconfig). A library outside
the loader's own directories is linked with an rpath to it, so the module
loads it without LD_LIBRARY_PATH.
"""

import os
import shlex
import subprocess
import sysconfig

from setuptools import Extension, setup

REQUIRED = "zoetra >= 1.2"


def pkg_config(*args: str) -> str:
    try:
        done = subprocess.run(["pkg-config", *args, REQUIRED], capture_output=True, text=True)
    except FileNotFoundError:
        raise SystemExit("zoetra: pkg-config is not installed (Debian: apt-get install pkgconf)")
    if done.returncode != 0:
        raise SystemExit(
            f"zoetra: pkg-config finds no {REQUIRED!r}: {done.stderr.strip()}\n"
            "Install libzoetra-dev, or `cmake --install` Zoetra into a prefix and set\n"
            "PKG_CONFIG_PATH=PREFIX/lib/<triplet>/pkgconfig (see docs/python.md)."
        )
    return done.stdout.strip()


def loader_directories() -> set:
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    return {os.path.join(root, multiarch).rstrip("/") for root in ("/lib", "/usr/lib")} | {"/lib", "/usr/lib"}


def extension() -> Extension:
    cflags = shlex.split(pkg_config("--cflags"))
    libs = shlex.split(pkg_config("--libs"))
    libdir = pkg_config("--variable=libdir")
    # pkg-config puts a sysroot (a package build's staging directory) before
    # every path: the library is then installed, and loaded, without it.
    sysroot = os.environ.get("PKG_CONFIG_SYSROOT_DIR", "").rstrip("/")
    if sysroot and libdir.startswith(sysroot + "/"):
        libdir = libdir[len(sysroot):]
    rpath = [] if os.path.normpath(libdir) in loader_directories() else [libdir]
    return Extension(
        "zoetra._zoetra",
        sources=["src/_zoetra.c"],
        include_dirs=[f[2:] for f in cflags if f.startswith("-I")],
        extra_compile_args=[f for f in cflags if not f.startswith("-I")],
        library_dirs=[f[2:] for f in libs if f.startswith("-L")],
        libraries=[f[2:] for f in libs if f.startswith("-l")],
        runtime_library_dirs=rpath,
    )


setup(
    name="zoetra",
    version="1.2.0",
    description="Animated PNG (APNG) frames as numpy arrays and Pillow images, through Zoetra",
    long_description=(
        "Decodes animated PNG files frame by frame, exactly as the file defines each frame, "
        "into numpy arrays, with the file's timing, seeking, limits, and a Pillow plugin."
    ),
    license="MIT",
    python_requires=">=3.10",
    install_requires=["numpy"],
    extras_require={"pillow": ["Pillow"]},
    package_dir={"": "src"},
    packages=["zoetra"],
    package_data={"zoetra": ["py.typed", "*.pyi"]},
    ext_modules=[extension()],
    zip_safe=False,
)
