#!/usr/bin/env python3
"""Prints the Debian package's machine-readable copyright file: the plug-in's own terms and
those of every component compiled into its Linux modules, with the licence texts that
Debian systems do not carry in /usr/share/common-licenses.

    make-copyright.py REPOSITORY VERSION
"""
import json
import os
import pathlib
import sys
import time

root = pathlib.Path(sys.argv[1])
version = sys.argv[2]
juce = "third_party/juce/modules"
year = time.gmtime(int(os.environ.get("SOURCE_DATE_EPOCH", "0"))).tm_year


def text(path):
    return (root / path).read_text(encoding="utf-8", errors="replace")


def as_field(body):
    """A licence text as the continuation lines of a field: indented, blank lines as ' .'."""
    lines = body.strip("\n").split("\n")
    return "\n".join(" ." if not line.strip() else " " + line.rstrip() for line in lines)


# The plug-in's own terms, then those of every component of others in the Linux modules
# (packaging/components.json, the list the notices and the bill of materials come from).
components = json.loads((root / "packaging/components.json").read_text(encoding="utf-8"))["components"]
files = [("*", f"{year} Studio Quarn", "AGPL-3")] + [
    (c["debian"]["files"], c["debian"]["copyright"], c["debian"]["license"]) for c in components if "debian" in c]

licences = {
    "AGPL-3": as_field(text("LICENSE")),
    "GPL-3": " On Debian systems, the complete text of the GNU General Public License\n"
             " version 3 can be found in /usr/share/common-licenses/GPL-3. The VST 3 SDK is\n"
             " used under this licence, its alternative to Steinberg's proprietary licence.",
    "GPL-3+ with GCC-Runtime-3.1 exception":
        " On Debian systems, the complete text of the GNU General Public License\n"
        " version 3 can be found in /usr/share/common-licenses/GPL-3. The GCC Runtime\n"
        " Library Exception 3.1 permits distributing the modules under terms of our\n"
        " choice; its text is in /usr/share/doc/xr-tuvren/THIRD-PARTY-NOTICES.txt.",
    "Apache-2.0": " On Debian systems, the complete text of the Apache License 2.0 can be\n"
                  " found in /usr/share/common-licenses/Apache-2.0.",
    "ISC": as_field(text(f"{juce}/juce_audio_processors/format_types/LV2_SDK/lv2/COPYING")),
    "MIT-old": as_field(text(f"{juce}/juce_graphics/fonts/harfbuzz/COPYING")),
    "Expat": as_field("\n".join(text("packaging/licenses/CLAP-MIT.txt").split("\n")[4:])),
    "OFL-1.1": as_field(text("resources/ShareTechMono-OFL.txt")),
}

out = ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
       "Upstream-Name: XR Tuvren",
       "Upstream-Contact: Studio Quarn",
       "Source: XR-Tuvren-" + version + "-source.tar.gz, published with this package",
       "Comment: The components of others in the plug-in are also listed, with their",
       " licence texts, in /usr/share/doc/xr-tuvren/THIRD-PARTY-NOTICES.txt. The source",
       " archive is the complete source of this package: the tree and every input the",
       " build fetches, from which the modules build again, byte for byte.",
       ""]

for pattern, holder, licence in files:
    out += [f"Files: {pattern}", f"Copyright: {holder}", f"License: {licence}", ""]

for name, body in licences.items():
    out += [f"License: {name}", body, ""]

sys.stdout.write("\n".join(out).rstrip("\n") + "\n")
