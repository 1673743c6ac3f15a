#!/usr/bin/env python3
"""Compiles every source of the macOS build as macOS would, syntax only, on Linux.

The build writes one description per target that macOS builds (see MacCompileCheck.cmake): its
sources, include folders, definitions and options as the Linux build has them. Linux's own sources
and definitions are left out, the macOS ones are in, and each file is compiled with clang for
arm64-apple-macosN against Debian's Qt headers, the C and C++ library headers of Debian's arm64
cross packages and our declaration headers of the Apple API (sdk/).

  check_mac_compile.py --descriptions DIR --source-dir DIR --sdk DIR --qt-include DIR --macos N
                       [--tree DIR] [--only SUFFIX] [--jobs N]

--tree compiles a copy of the source tree instead (the self-test's mutated copies); --only compiles
just the sources whose path ends so. Exits 1 when any file fails, naming each with its diagnostics.
"""

import argparse
import concurrent.futures
import os
import pathlib
import subprocess
import sys
import tempfile

CROSS_ROOT = pathlib.Path("/usr/aarch64-linux-gnu/include")
COMPILED = (".cpp", ".mm")


def read_description(path):
    entries = {"source": [], "include": [], "define": [], "option": []}
    single = {}
    for line in path.read_text().splitlines():
        key, _, value = line.partition(" ")
        if not value:
            continue
        if key in entries:
            entries[key].append(value)
        else:
            single[key] = value
    return single, entries


def under(path, folder):
    try:
        pathlib.PurePath(path).relative_to(folder)
        return True
    except ValueError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--descriptions", required=True, type=pathlib.Path)
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    parser.add_argument("--binary-dir", required=True, type=pathlib.Path)
    parser.add_argument("--sdk", required=True, type=pathlib.Path)
    parser.add_argument("--qt-include", required=True, type=pathlib.Path)
    parser.add_argument("--macos", required=True)
    parser.add_argument("--clang", default="clang++")
    parser.add_argument("--tree", type=pathlib.Path)
    parser.add_argument("--only")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()

    source_dir = args.source_dir.resolve()
    binary_dir = args.binary_dir.resolve()
    tree = (args.tree or source_dir).resolve()

    def in_tree(path):
        """The path in the tree being compiled: a copy's file stands for the source tree's."""
        if under(path, source_dir) and not under(path, binary_dir):
            return tree / pathlib.PurePath(path).relative_to(source_dir)
        return pathlib.Path(path)

    linux_only = set((args.descriptions / "linux-only.txt").read_text().split())
    if not CROSS_ROOT.is_dir():
        print(f"{CROSS_ROOT} is missing: install libc6-dev-arm64-cross and libstdc++-12-dev-arm64-cross "
              "(tools/install-deps test)", file=sys.stderr)
        return 2
    cxx_include = sorted((CROSS_ROOT / "c++").iterdir())[-1]

    # GoogleTest's headers sit in /usr/include beside Linux's C library, which must stay out of reach.
    with tempfile.TemporaryDirectory() as scratch:
        third_party = pathlib.Path(scratch)
        for name in ("gtest", "gmock"):
            if pathlib.Path("/usr/include", name).is_dir():
                (third_party / name).symlink_to(pathlib.Path("/usr/include", name))

        base = [args.clang, f"-target", f"arm64-apple-macos{args.macos}", "-fsyntax-only", "-std=c++20",
                "-nostdinc++",
                # clang predefines __nonnull for Apple targets, which glibc's headers use otherwise;
                # libstdc++ wants what _GNU_SOURCE gives, which clang predefines only for Linux.
                "-U__nonnull", "-D_GNU_SOURCE",
                # A selector that names no declared method is otherwise unchecked.
                "-Wundeclared-selector",
                "-isystem", str(in_tree(args.sdk)),
                "-isystem", str(cxx_include), "-isystem", str(cxx_include / "aarch64-linux-gnu"),
                "-isystem", str(CROSS_ROOT), "-isystem", str(third_party)]

        jobs = []
        seen = set()
        for description in sorted(args.descriptions.glob("*.txt")):
            if description.name == "linux-only.txt":
                continue
            single, entries = read_description(description)
            folder = pathlib.Path(single["folder"])
            includes = []
            for include in dict.fromkeys(entries["include"] + [single["autogen"]]):
                if under(include, args.qt_include) and "mkspecs" not in include:
                    includes += ["-isystem", include]
                elif under(include, source_dir) or under(include, binary_dir):
                    includes += ["-I", str(in_tree(include))]
                # anything else is a Linux library's (GLib, GIO, xcb) or the system's own folder
            defines = [f"-D{d}" for d in dict.fromkeys(entries["define"]) if d.split("=")[0] not in linux_only]
            warnings = [o for o in dict.fromkeys(entries["option"]) if o.startswith("-W")]
            for source in entries["source"]:
                path = pathlib.Path(source) if os.path.isabs(source) else folder / source
                if path.suffix not in COMPILED or str(path) in linux_only or under(path, binary_dir):
                    continue
                if args.only and not str(path).endswith(args.only):
                    continue
                if (path, description.name) in seen:
                    continue
                seen.add((path, description.name))
                language = ["-x", "objective-c++", "-fobjc-arc"] if path.suffix == ".mm" else ["-x", "c++"]
                command = base + language + warnings + defines + includes + [str(in_tree(path))]
                jobs.append((single["target"], path, command))

        if not jobs:
            print("no source to compile: the build's descriptions list none", file=sys.stderr)
            return 2

        def compile_one(job):
            target, path, command = job
            result = subprocess.run(command, capture_output=True, text=True)
            return target, path, result.returncode, result.stderr

        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for target, path, code, stderr in pool.map(compile_one, jobs):
                shown = path.relative_to(source_dir) if under(path, source_dir) else path
                if code != 0:
                    failed += 1
                    print(f"FAILED {shown} ({target}) for macOS {args.macos}:\n{stderr}", flush=True)
                elif stderr:
                    print(f"{shown} ({target}):\n{stderr}", flush=True)
        print(f"{len(jobs)} sources compiled for macOS {args.macos}, {failed} of them with errors")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
