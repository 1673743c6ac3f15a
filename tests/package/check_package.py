#!/usr/bin/env python3
"""Checks of the Debian package that tools/package built.

Usage: check_package.py CHECK BUILD_DIR SOURCE_DIR VERSION

Each CHECK is one CTest test; they read the .deb in BUILD_DIR with Debian's own tools (dpkg-deb,
lintian, desktop-file-validate, appstreamcli) and unpack it into a temporary root with dpkg -x.
"""

import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

PACKAGE = "tarvolin-launcher"
COMPONENT_ID = "org.halvex.TarvolinLauncher"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# Every file the package holds, with its mode. Directories are checked separately: each must be a
# parent of one of these, so nothing stray (an include folder, a static library) slips in.
EXPECTED_FILES = {
    "usr/bin/tarvolin-launcher": "-rwxr-xr-x",
    "usr/share/applications/tarvolin-launcher.desktop": "-rw-r--r--",
    "usr/share/icons/hicolor/scalable/apps/tarvolin-launcher.svg": "-rw-r--r--",
    **{f"usr/share/icons/hicolor/{s}x{s}/apps/tarvolin-launcher.png": "-rw-r--r--" for s in ICON_SIZES},
    f"usr/share/metainfo/{COMPONENT_ID}.metainfo.xml": "-rw-r--r--",
    "usr/share/man/man1/tarvolin-launcher.1.gz": "-rw-r--r--",
    "usr/share/doc/tarvolin-launcher/copyright": "-rw-r--r--",
    "usr/share/doc/tarvolin-launcher/changelog.gz": "-rw-r--r--",
}


class Failure(Exception):
    pass


def run(*command, check=True, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(command)} exited with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Package:
    def __init__(self, build_dir, source_dir, version):
        self.source = Path(source_dir)
        self.build = Path(build_dir)
        self.version = version
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.deb = Path(build_dir) / f"{PACKAGE}_{version}_{arch}.deb"
        expect(self.deb.is_file(), f"{self.deb} was not built")
        self.arch = arch
        self._scratch = tempfile.TemporaryDirectory(prefix="package-check-")
        self.root = Path(self._scratch.name) / "root"
        run("dpkg-deb", "-x", str(self.deb), str(self.root))

    def field(self, name):
        return run("dpkg-deb", "-f", str(self.deb), name).stdout.strip()

    def metainfo(self):
        return ElementTree.parse(self.root / f"usr/share/metainfo/{COMPONENT_ID}.metainfo.xml").getroot()


def cmake_cache(package):
    """The package build's CMake settings, NAME:TYPE=VALUE a line."""
    values = {}
    for line in (package.build / "CMakeCache.txt").read_text().splitlines():
        match = re.match(r"([A-Za-z_0-9]+):[A-Z]+=(.*)", line)
        if match:
            values[match.group(1)] = match.group(2)
    return values


def png_size(path):
    header = path.read_bytes()[:24]
    expect(header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", header[16:24])


def check_contents(package):
    listing = run("dpkg-deb", "-c", str(package.deb)).stdout.splitlines()
    files, directories = {}, set()
    for line in listing:
        mode, owner, _size, _date, _time, name = line.split(None, 5)
        name = name.removeprefix("./").rstrip("/")
        expect(owner == "root/root", f"{name} belongs to {owner}, not root/root")
        if mode.startswith("d"):
            expect(mode == "drwxr-xr-x", f"directory {name} has mode {mode}")
            directories.add(name)
        else:
            files[name] = mode
    expect(set(files) == set(EXPECTED_FILES),
           f"unexpected files {sorted(set(files) - set(EXPECTED_FILES))}, "
           f"missing {sorted(set(EXPECTED_FILES) - set(files))}")
    for name, mode in EXPECTED_FILES.items():
        expect(files[name] == mode, f"{name} has mode {files[name]}, not {mode}")
    parents = {str(Path(name).parents[i]) for name in files for i in range(len(Path(name).parents) - 1)}
    expect(directories == parents, f"directories holding none of the files: {sorted(directories - parents)}")

    root = package.root
    for size in ICON_SIZES:
        icon = root / f"usr/share/icons/hicolor/{size}x{size}/apps/tarvolin-launcher.png"
        expect(png_size(icon) == (size, size), f"{icon.name} in {size}x{size} is {png_size(icon)}")
    shipped_svg = (root / "usr/share/icons/hicolor/scalable/apps/tarvolin-launcher.svg").read_bytes()
    expect(shipped_svg == (package.source / "resources/tarvolin-launcher.svg").read_bytes(), "the SVG is not resources/tarvolin-launcher.svg")
    binary = run("file", "--brief", str(root / "usr/bin/tarvolin-launcher")).stdout
    expect("ELF" in binary and "stripped" in binary and "not stripped" not in binary, f"the binary is {binary}")
    expect(not any(f.startswith("usr/lib") for f in files), "the package carries libraries")


def check_control(package):
    expect(package.field("Package") == PACKAGE, "wrong package name")
    expect(package.field("Version") == package.version, f"version {package.field('Version')}, not {package.version}")
    expect(package.field("Architecture") == package.arch, "wrong architecture")
    depends_list = [re.sub(r"\s*\(.*\)", "", d).strip() for d in package.field("Depends").split(",")]
    depends = set(depends_list)
    twice = sorted({d for d in depends_list if depends_list.count(d) > 1})
    expect(not twice, f"Depends names {twice} more than once: {package.field('Depends')}")

    # Every library the binary links, and the two it opens at run time, comes from a dependency.
    binary = package.root / "usr/bin/tarvolin-launcher"
    needed = re.findall(r"NEEDED\s+(\S+)", run("objdump", "-p", str(binary)).stdout)
    expect("libQt6Widgets.so.6" in needed, f"the binary links {needed}")
    for library in needed + ["libgio-2.0.so.0", "libgobject-2.0.so.0"]:
        owners = run("dpkg", "-S", f"*/{library}").stdout.splitlines()
        owner_packages = {line.split(":")[0] for line in owners}
        expect(owner_packages & depends, f"{library} comes from {sorted(owner_packages)}, none in Depends {sorted(depends)}")

    # No maintainer scripts and no configuration files: dpkg alone puts the files in place, and a
    # purge takes away every one of them, leaving nothing of the package behind.
    with tempfile.TemporaryDirectory() as control:
        run("dpkg-deb", "-e", str(package.deb), control)
        expect(sorted(os.listdir(control)) == ["control", "md5sums"], f"control files: {sorted(os.listdir(control))}")
        summed = {line.split(None, 1)[1] for line in Path(control, "md5sums").read_text().splitlines()}
        expect(summed == set(EXPECTED_FILES), "md5sums does not cover exactly the package's files")


def check_desktop_entry(package):
    entry = package.root / "usr/share/applications/tarvolin-launcher.desktop"
    result = run("desktop-file-validate", str(entry))
    expect(result.stdout.strip() == "", f"desktop-file-validate says:\n{result.stdout}")
    text = entry.read_text()
    expect("\nExec=tarvolin-launcher\n" in text, "Exec does not name the installed binary")
    expect("\nIcon=tarvolin-launcher\n" in text, "Icon does not name the installed icon")

    # Each action runs the installed binary with one option that its --help names.
    actions = re.search(r"^Actions=(.*)$", text, re.M)
    expect(actions, "the entry has no actions")
    help_text = run(str(package.root / "usr/bin/tarvolin-launcher"), "--help", env={"PATH": "/usr/bin:/bin"}).stdout
    for action in filter(None, actions.group(1).split(";")):
        group = re.search(rf"^\[Desktop Action {re.escape(action)}\]\n(.*?)(?=^\[|\Z)", text, re.M | re.S)
        expect(group, f"no [Desktop Action {action}] group")
        command = re.search(r"^Exec=(.*)$", group.group(1), re.M)
        expect(command, f"action {action} has no Exec")
        words = command.group(1).split()
        expect(len(words) == 2 and words[0] == "tarvolin-launcher" and words[1].startswith("--")
               and words[1] in help_text, f"action {action} runs {command.group(1)}")


def check_metainfo(package):
    run("appstreamcli", "validate", "--no-net", "--explain",
        str(package.root / f"usr/share/metainfo/{COMPONENT_ID}.metainfo.xml"))
    run("appstreamcli", "validate-tree", "--no-net", "--explain", str(package.root))

    component = package.metainfo()
    expect(component.findtext("id") == COMPONENT_ID, "wrong component id")
    for tag in ("name", "summary", "description", "metadata_license", "project_license"):
        expect(component.find(tag) is not None and "".join(component.find(tag).itertext()).strip(), f"no {tag}")
    launchable = component.find("launchable[@type='desktop-id']")
    expect(launchable is not None and (package.root / "usr/share/applications" / launchable.text).is_file(),
           "the launchable names no desktop entry of the package")

    # The pictures are the repository's own (the README's): each address is the repository's docs/
    # folder at this version with a file that is there, a real picture, and each carries a caption.
    screenshots = component.findall("screenshots/screenshot")
    expect(len(screenshots) == 2, f"{len(screenshots)} screenshots")
    folder = cmake_cache(package).get("TARVOLIN_SCREENSHOTS_URL")
    expect(folder and folder.endswith("/docs/"), f"the screenshots folder {folder} is no docs/ folder")
    for screenshot in screenshots:
        image = screenshot.findtext("image")
        expect(image.startswith("https://"), f"screenshot address {image} is not https")
        expect(image == folder + Path(image).name, f"screenshot address {image} is not under {folder}")
        picture = package.source / "docs" / Path(image).name
        expect(picture.is_file(), f"docs/ has no {Path(image).name}")
        width, height = png_size(picture)
        expect(width >= 200 and height >= 100, f"{picture.name} is {width}x{height}, no screenshot")
        expect((screenshot.findtext("caption") or "").strip(), f"{image} has no caption")

    license_text = (package.root / "usr/share/doc/tarvolin-launcher/copyright").read_text()
    expect(license_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
           "the copyright file is not in the machine-readable format")
    # SPDX calls "MIT" what the copyright format calls "Expat".
    expect(component.findtext("project_license") == "MIT" and "\nLicense: Expat\n" in license_text,
           "the metadata and the copyright file name different licenses")


def check_versions(package):
    """The package, its metadata, changelog, manual page and the About text give one version."""
    release = package.metainfo().find("releases/release")
    expect(release.get("version") == package.version, f"metadata release {release.get('version')}")
    date = release.get("date")
    about = f"Version {package.version}, {date}".encode("utf-16-le")  # a QStringLiteral in the binary
    expect(about in (package.root / "usr/bin/tarvolin-launcher").read_bytes(),
           f"the About text does not say version {package.version} of {date}")
    changelog = gzip.decompress((package.root / "usr/share/doc/tarvolin-launcher/changelog.gz").read_bytes()).decode()
    expect(changelog.startswith(f"{PACKAGE} ({package.version}) "), f"changelog begins {changelog.splitlines()[0]}")
    manual = gzip.decompress((package.root / "usr/share/man/man1/tarvolin-launcher.1.gz").read_bytes()).decode()
    expect(f'"Tarvolin Launcher {package.version}"' in manual.splitlines()[0], "the manual page names another version")


def check_manual(package):
    """The manual page documents every option, the control interface, the files and the environment."""
    manual = gzip.decompress((package.root / "usr/share/man/man1/tarvolin-launcher.1.gz").read_bytes()).decode()
    sections = re.findall(r"^\.SH (.*)$", manual, re.M)
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "D-BUS INTERFACE", "FILES", "ENVIRONMENT",
                    "EXIT STATUS"):
        expect(section in sections, f"the manual page has no {section} section: {sections}")
    plain = manual.replace("\\-", "-")
    help_text = run(str(package.root / "usr/bin/tarvolin-launcher"), "--help", env={"PATH": "/usr/bin:/bin"}).stdout
    for option in re.findall(r"(--[a-z-]+)", help_text):
        expect(option in plain, f"the manual page does not name {option}")
    interface = (package.source / "src/app/ControlInterface.h").read_text()
    slots = interface.split("public Q_SLOTS:")[1].split("private:")[0]
    for method in re.findall(r"void (\w+)\(", slots) + re.findall(r"Error\.(\w+)", interface):
        expect(method in manual, f"the manual page does not name {method}")
    for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "TarvolinLauncher.conf"):
        expect(name in manual, f"the manual page does not name {name}")
    result = run("man", "--warnings", "-l", "-Tutf8", "-Z", str(package.root / "usr/share/man/man1/tarvolin-launcher.1.gz"),
                 check=False)
    expect(result.returncode == 0 and not result.stderr.strip(), f"man warns:\n{result.stderr}")


def check_lintian(package):
    # Info and pedantic tags are shown but do not fail: "binary-has-unneeded-section .comment" is
    # the compiler's identification, which dh_strip would remove and CPack's strip keeps.
    result = run("lintian", "--fail-on", "error,warning", "--display-info", str(package.deb), check=False)
    expect(result.returncode == 0, f"lintian:\n{result.stdout}{result.stderr}")


def free_display_number():
    number = 99
    while Path(f"/tmp/.X11-unix/X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
        number += 1
    return number


def check_starts_without_display(package):
    binary = str(package.root / "usr/bin/tarvolin-launcher")
    cases = [
        ({}, "(neither DISPLAY nor WAYLAND_DISPLAY is set)"),
        ({"DISPLAY": f":{free_display_number()}"}, "no X server answers on display"),
    ]
    for variables, reason in cases:
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": f"{home}/.config", **variables}
            result = run(binary, check=False, env=env)
            expect(not any(Path(home).iterdir()), "it wrote into the home folder")
        expect(result.returncode == 1, f"with {variables or 'no display'} it exited {result.returncode}: {result.stderr}")
        expect(result.stdout == "", f"it wrote to standard output: {result.stdout}")
        lines = result.stderr.splitlines()
        expect(len(lines) == 1 and lines[0].startswith("Tarvolin Launcher needs a graphical desktop")
               and reason in lines[0], f"with {variables or 'no display'} it said: {result.stderr}")
    # Help and version need no display at all, and write nothing.
    for argument, says in (("--help", "--start-service"), ("--version", f"Tarvolin Launcher {package.version}")):
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": f"{home}/.config"}
            result = run(binary, argument, check=False, env=env)
            expect(not any(Path(home).iterdir()), f"{argument} wrote into the home folder")
        expect(result.returncode == 0 and says in result.stdout and result.stderr == "",
               f"{argument} exited {result.returncode}: {result.stdout}{result.stderr}")


CHECKS = {name.removeprefix("check_"): function for name, function in globals().items() if name.startswith("check_")}


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in CHECKS:
        print(f"usage: {sys.argv[0]} {{{'|'.join(CHECKS)}}} BUILD_DIR SOURCE_DIR VERSION", file=sys.stderr)
        return 2
    try:
        CHECKS[sys.argv[1]](Package(*sys.argv[2:]))
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
