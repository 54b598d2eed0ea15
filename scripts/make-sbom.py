#!/usr/bin/env python3
"""Writes the release's bill of materials, CycloneDX 1.5 JSON, to stdout: the release's
artefacts with their SHA256, the modules in them, and every component of others in each
module (or asked for by it from the system), with its version, licence, origin and linkage.
The components are packaging/components.json, the list THIRD-PARTY-NOTICES.txt and the
.deb's copyright file are made from; before writing, each version and origin there is
checked against the inputs the build used, so that a stale entry stops the release.

    make-sbom.py --version V --epoch SECONDS --artefacts DIR --module PLATFORM/PROCESSOR/FORMAT=PATH...

DIR holds the release's files (all of them are listed, but SHA256SUMS and its signature);
each --module names a module as shipped.
"""
import argparse
import datetime
import fnmatch
import hashlib
import json
import pathlib
import re
import subprocess
import sys
import uuid

root = pathlib.Path(__file__).resolve().parent.parent

# Which modules each release file holds, by its name.
CONTAINS = [("xr-tuvren-dbgsym_*", None), ("*-debug.*", None), ("*-source.tar.gz", None),
            ("*-linux-x86_64.tar.gz", "linux/x86_64"), ("xr-tuvren_*_amd64.deb", "linux/x86_64"),
            ("*-linux-aarch64.tar.gz", "linux/aarch64"), ("xr-tuvren_*_arm64.deb", "linux/aarch64"),
            ("*-windows-x64.zip", "windows/x86_64"), ("*-windows-x64-installer.exe", "windows/x86_64")]
NOT_LISTED = {"SHA256SUMS", "SHA256SUMS.asc"}


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def fail(message):
    sys.exit(f"make-sbom: {message}")


def check_facts(components):
    """Each version that the build's inputs state, as components.json states it."""
    by_id = {c["id"]: c for c in components}

    def expect(component_id, key, actual, where):
        stated = by_id[component_id]["origin"]["version"] if key == "origin" else by_id[component_id]["version"]
        if stated != actual:
            fail(f"packaging/components.json gives {component_id} {key} version {stated}, but {where} says {actual}")

    def read(path):
        return (root / path).read_text(encoding="utf-8").strip()

    def dpkg_version(package):
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout.strip()

    def package_file_version(pattern):
        found = sorted((root / "third_party").glob(pattern))
        if not found:
            fail(f"no third_party/{pattern}: the build's inputs are not here")
        return found[0].name.split("_")[1].removesuffix(".dsc").removesuffix(".deb")

    expect("juce", "origin", read("third_party/juce-package/version"), "third_party/juce-package/version")
    expect("clap", "origin", package_file_version("clap-package/dpf-source_*.deb"), "third_party/clap-package")
    expect("libpng-mingw", "origin", package_file_version("mingw-package/libpng1.6_*.dsc"), "third_party/mingw-package")
    expect("libjpeg-turbo-mingw", "origin", package_file_version("mingw-package/libjpeg-turbo_*.dsc"), "third_party/mingw-package")
    fonts = sorted((root / "third_party/font-package").glob("*.tgz"))
    if not fonts:
        fail("no third_party/font-package/*.tgz: the build's inputs are not here")
    expect("share-tech-mono", "origin", re.search(r"-(\d[\d.]*)\.tgz$", fonts[0].name).group(1), "third_party/font-package")
    for component_id, package in (("zlib-mingw", "libz-mingw-w64-dev"), ("mingw-w64-runtime", "mingw-w64-x86-64-dev"),
                                  ("gcc-12-runtime", "gcc-mingw-w64-x86-64-posix")):
        expect(component_id, "origin", dpkg_version(package), f"this machine's {package}")
    lock = read("packaging/debian11-roots/amd64.lock")
    expect("gcc-10-runtime", "origin", re.search(r"^libstdc\+\+-10-dev (\S+) ", lock, re.M).group(1),
           "packaging/debian11-roots/amd64.lock")
    juce = "third_party/juce/modules"
    expect("harfbuzz", "version", re.search(r'HB_VERSION_STRING "([^"]+)"', read(f"{juce}/juce_graphics/fonts/harfbuzz/hb-version.h")).group(1),
           "JUCE's hb-version.h")
    expect("vst3-sdk", "version", re.search(r'kVstVersionString\s+"VST ([^"]+)"',
                                            read(f"{juce}/juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/vsttypes.h")).group(1),
           "the SDK's vsttypes.h")
    clap = read("third_party/clap/include/clap/version.h")
    expect("clap", "version", ".".join(re.search(rf"CLAP_VERSION_{part} +\(\(uint32_t\)(\d+)\)", clap).group(1)
                                       for part in ("MAJOR", "MINOR", "REVISION")), "the CLAP headers' version.h")
    expect("juce", "version", by_id["juce"]["origin"]["version"].split("+")[0], "Debian's JUCE package version")


def purl(origin):
    def quoted(version):
        return version.replace("+", "%2B").replace(":", "%3A")
    if "debian-source" in origin:
        return f"pkg:deb/debian/{origin['debian-source']}@{quoted(origin['version'])}?arch=source&distro={origin['suite']}"
    if "debian-binary" in origin:
        return f"pkg:deb/debian/{origin['debian-binary']}@{quoted(origin['version'])}?distro={origin['suite']}"
    if "npm" in origin:
        return f"pkg:npm/{origin['npm'].replace('@', '%40')}@{origin['version']}"
    return None


def origin_text(origin):
    if "debian-source" in origin:
        return f"Debian source package {origin['debian-source']} {origin['version']} ({origin['suite']})"
    if "debian-binary" in origin:
        return f"Debian package {origin['debian-binary']} {origin['version']} ({origin['suite']})"
    if "npm" in origin:
        return f"npm package {origin['npm']} {origin['version']}"
    if "within" in origin:
        return f"the copy inside {origin['within']}"
    return f"the system's {origin['system']}"


def licences(expression):
    if re.fullmatch(r"[A-Za-z0-9.+-]+", expression):
        return [{"license": {"id": expression}}]
    return [{"expression": expression}]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--module", action="append", default=[], required=True)
    options = parser.parse_args()

    components = json.loads((root / "packaging/components.json").read_text(encoding="utf-8"))["components"]
    check_facts(components)

    artefacts = sorted(p for p in pathlib.Path(options.artefacts).iterdir()
                       if p.is_file() and p.name not in NOT_LISTED and not p.name.endswith(".cdx.json"))
    modules = []
    for entry in options.module:
        name, _, path = entry.partition("=")
        platform, processor, format_ = name.split("/")
        modules.append({"ref": f"module:{platform}-{processor}-{format_}", "platform": platform, "processor": processor,
                        "format": format_, "path": pathlib.Path(path)})

    def holds(artefact):
        for pattern, group in CONTAINS:
            if fnmatch.fnmatch(artefact.name, pattern):
                return [m for m in modules if group and f"{m['platform']}/{m['processor']}" == group]
        fail(f"no rule says what {artefact.name} holds")

    def inside(component, module):
        return any(fnmatch.fnmatch(f"{module['platform']}/{module['format']}", pattern) for pattern in component["in"])

    entries, dependencies = [], []
    for artefact in artefacts:
        entries.append({"type": "file", "bom-ref": f"artefact:{artefact.name}", "name": artefact.name,
                        "hashes": [{"alg": "SHA-256", "content": sha256(artefact)}]})
        held = holds(artefact)
        if held:
            dependencies.append({"ref": f"artefact:{artefact.name}", "dependsOn": [m["ref"] for m in held]})
    for module in modules:
        entries.append({"type": "library", "bom-ref": module["ref"], "name": module["path"].name,
                        "version": options.version, "supplier": {"name": "Studio Quarn"},
                        "licenses": licences("AGPL-3.0-only"),
                        "hashes": [{"alg": "SHA-256", "content": sha256(module["path"])}],
                        "properties": [{"name": "xr-tuvren:platform", "value": module["platform"]},
                                       {"name": "xr-tuvren:processor", "value": module["processor"]},
                                       {"name": "xr-tuvren:format", "value": module["format"]}]})
        dependencies.append({"ref": module["ref"], "dependsOn": [c["id"] for c in components if inside(c, module)]})
    patches = sorted(p.name for p in (root / "patches/juce").glob("*.patch"))
    for component in components:
        origin = component["origin"]
        entry = {"type": "data" if component["id"] == "share-tech-mono" else "library", "bom-ref": component["id"],
                 "name": component["name"]}
        if "version" in component:
            entry["version"] = component["version"]
        if "supplier" in component:
            entry["supplier"] = {"name": component["supplier"]}
        entry["licenses"] = licences(component["licence"])
        if purl(origin):
            entry["purl"] = purl(origin)
        if "upstream" in origin:
            entry["externalReferences"] = [{"type": "website", "url": origin["upstream"]}]
        if component.get("patched"):
            entry["pedigree"] = {"notes": "Built with the project's own patches to JUCE, in the source archive and the project's tree.",
                                 "patches": [{"type": "unofficial", "diff": {"url": f"patches/juce/{name}"}} for name in patches]}
        entry["properties"] = [{"name": "xr-tuvren:linkage", "value": component["linkage"]},
                               {"name": "xr-tuvren:origin", "value": origin_text(origin)}]
        entries.append(entry)

    sums = "".join(f"{e['hashes'][0]['content']} {e['name']}\n" for e in entries if e["type"] == "file")
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        # The same release, the same identity: made from its version and its files' sums.
        "serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, f'xr-tuvren/{options.version}/' + hashlib.sha256(sums.encode()).hexdigest())}",
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(options.epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{"type": "application", "name": "make-sbom.py", "version": options.version,
                                      "supplier": {"name": "Studio Quarn"}}]},
            "component": {"type": "application", "bom-ref": "xr-tuvren", "name": "XR Tuvren", "version": options.version,
                          "description": "Stereo all-pass effect plug-in (VST3, LV2 and CLAP)",
                          "supplier": {"name": "Studio Quarn"}, "licenses": licences("AGPL-3.0-only")},
        },
        "components": entries,
        "dependencies": [{"ref": "xr-tuvren", "dependsOn": [m["ref"] for m in modules]}] + dependencies,
    }
    json.dump(bom, sys.stdout, indent=2, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
