#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt: every component of others compiled into the modules
(packaging/components.json, the list the bill of materials is also made from), with its
licence text. The texts come from the JUCE tree the build uses, the editor's font
the Debian packages of the Windows cross-build's libraries and runtime, and the Debian 11
build root of the Linux release modules (scripts/make-baseline-sysroot.sh). Run it again
when one of those changes (a new JUCE, a new toolchain), and commit the result.

    make-third-party-notices.py [OUT]   (default: THIRD-PARTY-NOTICES.txt in the tree)
"""
import json
import pathlib
import sys
import textwrap

root = pathlib.Path(__file__).resolve().parent.parent
# Where the licence texts that packaging/components.json names are read from.
places = {
    "juce": root / "third_party" / "juce" / "modules",
    "doc": pathlib.Path("/usr/share/doc"),
    "baseline-doc": root / "build-baseline" / "sysroot-x86_64" / "usr" / "share" / "doc",
    "tree": root,
}


def read(path):
    return pathlib.Path(path).read_text(encoding="utf-8", errors="replace").rstrip() + "\n"


def text_path(name):
    place, _, relative = name.partition(":")
    return places[place] / relative if relative else pathlib.Path(name)


# The components compiled or linked into the modules, with their notices.
components = [(c["notice"]["title"], c["notice"]["where"], c["notice"]["terms"],
               [text_path(t) for t in c["notice"].get("texts", [])] or None)
              for c in json.loads((root / "packaging/components.json").read_text(encoding="utf-8"))["components"]
              if "notice" in c]


def main():
    out = ["XR Tuvren: third-party notices", "=" * 30, "",
           textwrap.fill("The XR Tuvren modules contain the components below, which others wrote. "
                         "Each is listed with the modules it is in and the terms under which it is "
                         "used, followed by its licence text. XR Tuvren itself is licensed under the "
                         "GNU Affero General Public License v3 (LICENSE).", 90), ""]

    for number, (name, where, terms, _) in enumerate(components, 1):
        out.append(f"{number:2d}. {name}")
        out.append(textwrap.fill(f"In: {where}.", 90, initial_indent="    ", subsequent_indent="    "))
        out.append(textwrap.fill(terms, 90, initial_indent="    ", subsequent_indent="    "))
        out.append("")

    for number, (name, _, _, texts) in enumerate(components, 1):
        if texts is None:
            continue
        for text in texts if isinstance(texts, list) else [texts]:
            out += ["", "-" * 90, f"{number}. {name}: {pathlib.Path(text).name}", "-" * 90, ""]
            out.append(read(text))

    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "THIRD-PARTY-NOTICES.txt"
    target.write_text("\n".join(out), encoding="utf-8")


if __name__ == "__main__":
    main()
