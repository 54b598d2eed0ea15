#!/usr/bin/env python3
"""Checks that Linux modules ask a system only for what every current distribution has, as
readelf reads them: the libraries they need, the symbol versions they need from those, and
the symbols they export. A module that breaks a rule is named with what it asks for.

    check-module-needs.py MODULE...

The rules: only the C library and its parts, libgcc_s, FreeType, Fontconfig, zlib and the
C++ library; no
glibc symbol version past 2.31 (Debian 11, Ubuntu 20.04, RHEL 9 have it); no libstdc++ past
GCC 10's (GLIBCXX_3.4.28, CXXABI_1.3.12); and no exported symbol but the formats' entry
points, so that a host's own C++ library and ours never meet.
"""

import re
import subprocess
import sys

ALLOWED_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1", "libgcc_s.so.1",
    "libfreetype.so.6", "libfontconfig.so.1", "libz.so.1",
    # Every distribution has it; only the versions below are.
    "libstdc++.so.6",
}
# The newest version of each versioned interface a module may ask for; any other versioned
# interface is a library it should not need.
NEWEST = {"GLIBC": (2, 31), "GLIBCXX": (3, 4, 28), "CXXABI": (1, 3, 12), "GCC": (99,)}
ENTRY_POINTS = {"GetPluginFactory", "ModuleEntry", "ModuleExit", "lv2_descriptor", "lv2ui_descriptor", "clap_entry"}


def readelf(*args):
    result = subprocess.run(["readelf", "--wide", *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.strip() or f"readelf {' '.join(args)} failed")
    return result.stdout


def needed_libraries(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf("-d", path))


def needed_versions(path):
    """(library, version name) for every version the module needs (.gnu.version_r)."""
    needs, library = [], None
    section = readelf("-V", path).split("Version needs section", 1)
    if len(section) < 2:
        return needs
    for line in section[1].splitlines():
        if line.startswith("Version") or line.startswith("Version symbols"):
            break
        file_match = re.search(r"File: (\S+)", line)
        if file_match:
            library = file_match.group(1)
            continue
        name_match = re.search(r"Name: (\S+)", line)
        if name_match and library:
            needs.append((library, name_match.group(1)))
    return needs


def exported_symbols(path):
    names = []
    for line in readelf("--dyn-syms", path).splitlines():
        fields = line.split()
        if len(fields) >= 8 and re.fullmatch(r"[0-9]+:", fields[0]) and fields[6] != "UND" and fields[4] != "LOCAL":
            names.append(fields[7].split("@")[0])
    return [n for n in names if n]


def version_fault(name):
    match = re.fullmatch(r"([A-Z]+)_([0-9.]+)", name)
    if not match or match.group(1) not in NEWEST:
        return "an interface no module may need"
    numbers = tuple(int(n) for n in match.group(2).split("."))
    newest = NEWEST[match.group(1)]
    if numbers > newest:
        return f"newer than {match.group(1)}_{'.'.join(map(str, newest))}"
    return None


def faults(path):
    found = []
    for library in needed_libraries(path):
        if library not in ALLOWED_LIBRARIES:
            found.append(f"needs {library}, which not every distribution has")
    for library, name in needed_versions(path):
        fault = version_fault(name)
        if fault:
            found.append(f"needs {name} from {library}: {fault}")
    extra = sorted(set(exported_symbols(path)) - ENTRY_POINTS)
    if extra:
        shown = ", ".join(extra[:8]) + (f" and {len(extra) - 8} more" if len(extra) > 8 else "")
        found.append(f"exports {shown} beside its entry points")
    return found


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    failed = False
    for path in paths:
        try:
            found = faults(path)
        except (OSError, RuntimeError) as error:
            found = [f"cannot be read: {error}"]
        for fault in found:
            print(f"{path}: {fault}", file=sys.stderr)
        failed = failed or bool(found)
        if not found:
            newest = max((v for _, v in needed_versions(path) if v.startswith("GLIBC_")),
                         key=lambda v: tuple(int(n) for n in v[6:].split(".")), default="none")
            print(f"{path}: {len(needed_libraries(path))} libraries, newest {newest}, entry points only")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
