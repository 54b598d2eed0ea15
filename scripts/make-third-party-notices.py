#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt: every component of others compiled into the modules,
with its licence text. The texts come from the JUCE tree the build uses, the editor's font
the Debian packages of the Windows cross-build's libraries and runtime, and the Debian 11
build root of the Linux release modules (scripts/make-baseline-sysroot.sh). Run it again
when one of those changes (a new JUCE, a new toolchain), and commit the result.
"""
import pathlib
import textwrap

root = pathlib.Path(__file__).resolve().parent.parent
juce = root / "third_party" / "juce" / "modules"
doc = pathlib.Path("/usr/share/doc")
baseline_doc = root / "build-baseline" / "sysroot-x86_64" / "usr" / "share" / "doc"


def read(path):
    return pathlib.Path(path).read_text(encoding="utf-8", errors="replace").rstrip() + "\n"


components = [
    ("JUCE 8.0.6", "all modules",
     "Copyright (c) Raw Material Software Limited. Used under the GNU Affero General Public "
     "License v3, JUCE's open-source licence. Its text is in LICENSE.", None),
    ("HarfBuzz (part of JUCE's graphics module)", "all modules",
     "Copyright the HarfBuzz authors. MIT licence (old style).",
     juce / "juce_graphics/fonts/harfbuzz/COPYING"),
    ("SheenBidi (part of JUCE's graphics module)", "all modules",
     "Copyright Muhammad Tayyab Akram. Apache License 2.0.",
     juce / "juce_graphics/unicode/sheenbidi/LICENSE"),
    ("VST 3 SDK 3.7.12 (in JUCE's tree)", "the VST3 modules, Linux and Windows",
     "Copyright Steinberg Media Technologies GmbH. Used under the GNU General Public License v3, "
     "the SDK's alternative to Steinberg's proprietary licence (the SDK's statement follows, "
     "then the GPL v3).",
     [juce / "juce_audio_processors/format_types/VST3_SDK/LICENSE.txt", "/usr/share/common-licenses/GPL-3"]),
    ("LV2 headers (in JUCE's tree)", "the LV2 module",
     "Copyright the LV2 authors. ISC licence.",
     juce / "juce_audio_processors/format_types/LV2_SDK/lv2/COPYING"),
    ("CLAP 1.1.1 headers (from Debian's dpf-source package)", "the CLAP modules, Linux and Windows",
     "Copyright (c) 2021 Alexandre Bique. MIT licence.",
     root / "packaging/licenses/CLAP-MIT.txt"),
    ("Share Tech Mono, the editor's typeface", "all modules",
     "Copyright Carrois Type Design. SIL Open Font License 1.1.",
     root / "resources/ShareTechMono-OFL.txt"),
    ("zlib", "the Windows module (linked in; the Linux modules use the system's library)",
     "Copyright Jean-loup Gailly and Mark Adler. zlib licence. Debian's copyright file follows.",
     doc / "libz-mingw-w64-dev/copyright"),
    ("libpng 1.6.39", "the Windows module (linked in; the Linux modules leave PNG and JPEG out)",
     "Copyright the libpng authors. PNG Reference Library License version 2. Debian's copyright file follows.",
     doc / "libpng16-16/copyright"),
    ("libjpeg-turbo 2.1.5", "the Windows module (linked in; the Linux modules leave PNG and JPEG out)",
     "Copyright the libjpeg-turbo authors and the Independent JPEG Group. IJG licence, "
     "modified BSD licence and zlib licence. Debian's copyright file follows.",
     doc / "libjpeg62-turbo/copyright"),
    ("MinGW-w64 runtime and winpthreads", "the Windows module (linked in)",
     "Copyright the mingw-w64 project. Zope Public License 2.1, public domain and the other "
     "terms Debian's copyright file lists.",
     doc / "mingw-w64-x86-64-dev/copyright"),
    ("libgcc and libstdc++ of GCC 12", "the Windows module (linked in)",
     "Copyright the Free Software Foundation. GNU General Public License v3 with the GCC "
     "Runtime Library Exception 3.1, which permits distributing the module under terms of "
     "our choice. Debian's copyright file follows.",
     doc / "gcc-mingw-w64-base/copyright"),
    ("libgcc and libstdc++ of GCC 10", "the Linux modules (linked in, from Debian 11)",
     "Copyright the Free Software Foundation. GNU General Public License v3 with the GCC "
     "Runtime Library Exception 3.1, which permits distributing the module under terms of "
     "our choice. Debian's copyright file follows.",
     baseline_doc / "gcc-10-base/copyright"),
]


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

    (root / "THIRD-PARTY-NOTICES.txt").write_text("\n".join(out), encoding="utf-8")


if __name__ == "__main__":
    main()
