#!/usr/bin/env python3
"""Writes the file lists the Windows installer script includes, from the folder the zip is
made of, so that the installer puts exactly those files in place and its uninstaller
removes exactly those (and the folders they leave empty), nothing a user put beside them.

    make-installer-lists.py STAGE OUT_DIR

STAGE holds "XR Tuvren.vst3", "XR Tuvren.clap", LICENSE, THIRD-PARTY-NOTICES.txt and the
installed readme. OUT_DIR gets, for each component, <component>-install.nsh,
<component>-uninstall.nsh and <component>-writable.nsh (the check that every file it would
replace can be written, made before anything is changed).
"""
import pathlib
import sys

# Component: (the destination folder in NSIS's terms, the entries of STAGE it installs there).
COMPONENTS = {
    "vst3": ("$COMMONFILES64\\VST3", ["XR Tuvren.vst3"]),
    "clap": ("$COMMONFILES64\\CLAP", ["XR Tuvren.clap"]),
    "common": ("$INSTDIR", ["LICENSE", "THIRD-PARTY-NOTICES.txt", "README.txt"]),
}


def windows(path):
    return str(path).replace("/", "\\")


def files_of(stage, entry):
    root = stage / entry
    if root.is_file():
        return [pathlib.PurePosixPath(entry)]
    return sorted(pathlib.PurePosixPath(p.relative_to(stage).as_posix()) for p in root.rglob("*") if p.is_file())


def main(stage, out):
    stage, out = pathlib.Path(stage).resolve(), pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    for name, (destination, entries) in COMPONENTS.items():
        files = [f for entry in entries for f in files_of(stage, entry)]
        folders = sorted({parent for f in files for parent in f.parents if str(parent) != "."},
                         key=lambda p: (-len(p.parts), str(p)))
        install, uninstall, writable = [], [], []
        for folder in sorted({f.parent for f in files}, key=str):
            target = destination if str(folder) == "." else f"{destination}\\{windows(folder)}"
            install.append(f'SetOutPath "{target}"')
            for f in (f for f in files if f.parent == folder):
                install.append(f'File "/oname={f.name}" "{stage / f}"')
        for f in files:
            target = f"{destination}\\{windows(f)}"
            uninstall.append(f'Delete "{target}"')
            writable.append(f'!insertmacro TuvrenCheckWritable "{target}"')
        for folder in folders:
            uninstall.append(f'RMDir "{destination}\\{windows(folder)}"')
        uninstall.append(f'RMDir "{destination}"')
        for kind, lines in (("install", install), ("uninstall", uninstall), ("writable", writable)):
            (out / f"{name}-{kind}.nsh").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[4].strip())
    main(sys.argv[1], sys.argv[2])
