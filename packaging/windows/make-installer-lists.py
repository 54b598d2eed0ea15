#!/usr/bin/env python3
"""Writes the file lists the Windows installer script includes, from the folder the zip is
made of, so that the installer puts exactly those files in place and its uninstaller
removes exactly those (and the folders they leave empty), nothing a user put beside them.

    make-installer-lists.py STAGE OUT_DIR

STAGE holds "XR Tuvren.vst3", "XR Tuvren.clap", LICENSE, THIRD-PARTY-NOTICES.txt and the
installed readme, README.txt, in which @COMMONFILES@ stands for the system's Common Files
folder: the installer writes it with the folder the install actually uses. OUT_DIR gets,
for each component (vst3, clap, common):

  <component>-check.nsh     that every folder and file it would write can be written
  <component>-backup.nsh    a copy of every file of it that is there already
  <component>-install.nsh   its files put in place
  <component>-remove.nsh    its files removed, then the folders of its own they leave empty
  <component>-rollback.nsh  its files as they were before the install began

Each file has a number of its own, which names its copy among the backups. The macros
these lines use are the installer script's.
"""
import pathlib
import sys

# Component: (the destination folder in NSIS's terms, the entries of STAGE it installs there).
# The destination folders of the plug-in formats belong to every plug-in: none of them is
# ever removed, even when empty (users often move them elsewhere with a junction).
COMPONENTS = {
    "vst3": ("$COMMONFILES64\\VST3", ["XR Tuvren.vst3"]),
    "clap": ("$COMMONFILES64\\CLAP", ["XR Tuvren.clap"]),
    "common": ("$INSTDIR", ["LICENSE", "THIRD-PARTY-NOTICES.txt", "README.txt"]),
}
SHARED = {"$COMMONFILES64\\VST3", "$COMMONFILES64\\CLAP"}
README = "README.txt"


def windows(path):
    return str(path).replace("/", "\\")


def parent(target):
    return target.rsplit("\\", 1)[0]


def nsis_text(text):
    """TEXT as the inside of an NSIS string in double quotes."""
    return text.replace("$", "$$").replace('"', '$\\"').replace("\r", "$\\r").replace("\n", "$\\n").replace("\t", "$\\t")


def files_of(stage, entry):
    root = stage / entry
    if root.is_file():
        return [pathlib.PurePosixPath(entry)]
    return sorted(pathlib.PurePosixPath(p.relative_to(stage).as_posix()) for p in root.rglob("*") if p.is_file())


def readme_lines(stage, target):
    """The installed readme written line by line, with the Common Files folder of the system."""
    text = (stage / README).read_bytes().decode("utf-8")
    lines = ['${If} $Failed == ""', "    ClearErrors", f'    FileOpen $9 "{target}" w', "    ${IfNot} ${Errors}"]
    for line in text.splitlines(keepends=True):
        line = nsis_text(line).replace("@COMMONFILES@", "$COMMONFILES64")
        lines.append(f'        FileWrite $9 "{line}"')
    lines += ["        FileClose $9", "    ${EndIf}", "    ${If} ${Errors}", f'        StrCpy $Failed "{target}"',
              "    ${EndIf}", "${EndIf}"]
    return lines


def main(stage, out):
    stage, out = pathlib.Path(stage).resolve(), pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    number = 0
    for name, (destination, entries) in COMPONENTS.items():
        files = [f for entry in entries for f in files_of(stage, entry)]
        numbered = []
        for f in files:
            number += 1
            numbered.append((number, f, f"{destination}\\{windows(f)}"))
        # Deepest first, so that removing them in this order leaves no empty folder behind.
        own_folders = sorted({parent for f in files for parent in f.parents if str(parent) != "."},
                             key=lambda p: (-len(p.parts), str(p)))
        folders = [f"{destination}\\{windows(p)}" for p in own_folders]
        if destination not in SHARED:
            folders.append(destination)

        check = [f'!insertmacro TuvrenCheckFolder "{folder}"' for folder in dict.fromkeys([destination] + folders[::-1])]
        check += [f'!insertmacro TuvrenCheckFile "{target}"' for _, _, target in numbered]
        backup = [f'!insertmacro TuvrenBackup "{target}" {n}' for n, _, target in numbered]
        install = []
        for folder in sorted({f.parent for f in files}, key=str):
            target_folder = destination if str(folder) == "." else f"{destination}\\{windows(folder)}"
            install.append(f'!insertmacro TuvrenFolder "{target_folder}"')
            for n, f, target in numbered:
                if f.parent != folder:
                    continue
                if str(f) == README:
                    install += readme_lines(stage, target)
                else:
                    install.append(f'!insertmacro TuvrenPut "{f.name}" "{stage / f}" "{target}"')
        remove = [f'!insertmacro TuvrenRemove "{target}"' for _, _, target in numbered]
        remove += [f'RMDir "{folder}"' for folder in folders]
        rollback = [f'!insertmacro TuvrenRestore "{parent(target)}" "{target}" {n}' for n, _, target in numbered]
        rollback += [f'RMDir "{folder}"' for folder in folders]
        for kind, lines in (("check", check), ("backup", backup), ("install", install), ("remove", remove),
                            ("rollback", rollback)):
            (out / f"{name}-{kind}.nsh").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[4].strip())
    main(sys.argv[1], sys.argv[2])
