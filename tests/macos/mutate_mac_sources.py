#!/usr/bin/env python3
"""The macOS compile check's own test: three faults that only a macOS build would see, each put into
a copy of the sources, must each make the check fail, and for the reason the fault stands for.

  mutate_mac_sources.py CHECK_SCRIPT CHECK_ARGUMENTS...

The copy without a fault must pass first, or a failure would prove nothing.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile


def argument(arguments, name):
    return arguments[arguments.index(name) + 1]


def replace_once(path, old, new):
    text = path.read_text()
    if text.count(old) != 1:
        raise SystemExit(f"{path}: expected one '{old}' to change, found {text.count(old)}")
    path.write_text(text.replace(old, new))


def newer_than(version):
    return f"{int(version.split('.')[0]) + 1}.0"


def main():
    check, arguments = sys.argv[1], sys.argv[2:]
    source_dir = pathlib.Path(argument(arguments, "--source-dir"))
    sdk = pathlib.Path(argument(arguments, "--sdk")).resolve()
    macos = argument(arguments, "--macos")
    mm = "src/platform/MacPlatform.mm"

    def mutate_selector(tree):
        replace_once(tree / mm, "@selector(handleReopen:withReplyEvent:)", "@selector(handleReopen:withReply:)")

    def mutate_availability(tree):
        # The code calls -[NSApplication activate]: declared as coming with the macOS after the oldest
        # the bundle runs on, the call is a newer call that nothing guards.
        appkit = tree / sdk.relative_to(source_dir.resolve()) / "AppKit/AppKit.h"
        text = appkit.read_text()
        changed, count = re.subn(r"(- \(void\)activate )TARVOLIN_MACOS_SINCE\([0-9.]+\)",
                                 rf"\1TARVOLIN_MACOS_SINCE({newer_than(macos)})", text)
        if count != 1:
            raise SystemExit(f"{appkit}: no declaration of activate to change")
        appkit.write_text(changed)

    def mutate_interface(tree):
        # The interface changes and the macOS backend is left as it was.
        replace_once(tree / "src/platform/Workspace.h", "virtual OpenResult openDefault(",
                     "virtual OpenResult openDefault(bool inBackground, ")

    cases = [
        ("no fault", None, None),
        ("a misspelt selector", mutate_selector, r"undeclared selector 'handleReopen:withReply:'"),
        ("an unguarded call of a newer API", mutate_availability,
         rf"'activate' is only available on macOS {re.escape(newer_than(macos))} or newer"),
        ("an override the interface left behind", mutate_interface, r"marked 'override' (hides|but does not override)|different return type"),
    ]
    failures = []
    for name, mutate, expected in cases:
        with tempfile.TemporaryDirectory() as scratch:
            tree = pathlib.Path(scratch)
            shutil.copytree(source_dir / "src", tree / "src")
            shutil.copytree(sdk, tree / sdk.relative_to(source_dir.resolve()))
            if mutate:
                mutate(tree)
            result = subprocess.run([sys.executable, check, *arguments, "--tree", str(tree), "--only", mm],
                                    capture_output=True, text=True)
        output = result.stdout + result.stderr
        if expected is None:
            ok = result.returncode == 0
            why = "the copy without a fault fails already"
        else:
            ok = result.returncode == 1 and re.search(expected, output) is not None
            why = f"the check did not fail with /{expected}/"
        print(f"{'ok' if ok else 'FAILED'}: {name}", flush=True)
        if not ok:
            failures.append(f"{name}: {why}\n{output}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
