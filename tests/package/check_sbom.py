#!/usr/bin/env python3
"""The release's bill of materials as a distributor's tools read it: valid against
CycloneDX's published JSON schema for 1.5 (from the npm package of CycloneDX's own library,
pinned by version and SHA256, never from the network at validation time); every file of
the release listed with the SHA256 it has, and nothing else; each module with the SHA256 it
has inside its archives; and each module made of what it is made of (libpng in the Windows
modules and not in the Linux ones, the VST3 SDK in the VST3 modules alone, the C library
asked of the system by the Linux ones).

    check_sbom.py --dist DIR --work DIR
"""
import argparse
import hashlib
import json
import os
import pathlib
import subprocess
import sys
import tarfile
import zipfile

SCHEMA_PACKAGE = "@cyclonedx/cyclonedx-library@10.5.1"
SCHEMA_PACKAGE_SHA256 = "e30007a23427d8d48003268ea2bb4229df7ae9500e9fe1f3e8f2c0cefde3423e"
SCHEMAS = {"bom-1.5.SNAPSHOT.schema.json", "spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"}


def fail(message):
    sys.exit(f"check_sbom: {message}")


def schemas(work):
    """CycloneDX's schema files, from the pinned npm package (kept in WORK between runs)."""
    work.mkdir(parents=True, exist_ok=True)
    packed = work / "cyclonedx-library.tgz"
    if not packed.exists() or hashlib.sha256(packed.read_bytes()).hexdigest() != SCHEMA_PACKAGE_SHA256:
        result = subprocess.run(["npm", "pack", "--loglevel=error", "--pack-destination", str(work), SCHEMA_PACKAGE],
                                capture_output=True, text=True, timeout=180)
        if result.returncode != 0:
            fail(f"npm could not fetch {SCHEMA_PACKAGE}: {result.stderr.strip()[-300:]}")
        (work / result.stdout.strip().splitlines()[-1]).rename(packed)
        if hashlib.sha256(packed.read_bytes()).hexdigest() != SCHEMA_PACKAGE_SHA256:
            fail(f"{SCHEMA_PACKAGE} is not the package pinned here (its SHA256 differs)")
    found = {}
    with tarfile.open(packed) as archive:
        for member in archive.getmembers():
            name = os.path.basename(member.name)
            if member.name.startswith("package/res/schema/") and name in SCHEMAS:
                found[name] = json.load(archive.extractfile(member))
    if set(found) != SCHEMAS:
        fail(f"{SCHEMA_PACKAGE} lacks {sorted(SCHEMAS - set(found))}")
    return found


def validate(bom, found):
    import warnings
    import jsonschema
    # The resolver that Debian 12's jsonschema has; newer releases call it old, not wrong.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    main = found["bom-1.5.SNAPSHOT.schema.json"]
    store = {main["$id"]: main}
    for name in SCHEMAS - {"bom-1.5.SNAPSHOT.schema.json"}:
        # Referred to by file name, relative to the main schema's address; known by its $id too.
        store[f"http://cyclonedx.org/schema/{name}"] = found[name]
        store[found[name]["$id"]] = found[name]
    resolver = jsonschema.RefResolver(base_uri=main["$id"], referrer=main, store=store)
    validator = jsonschema.Draft7Validator(main, resolver=resolver, format_checker=jsonschema.FormatChecker())
    errors = sorted(validator.iter_errors(bom), key=lambda e: list(e.path))
    if errors:
        fail("the bill of materials is not valid CycloneDX 1.5:\n" +
             "\n".join(f"  {'/'.join(map(str, e.path))}: {e.message[:200]}" for e in errors[:10]))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    dist = pathlib.Path(options.dist)
    (path,) = dist.glob("XR-Tuvren-*.cdx.json")
    bom = json.loads(path.read_text(encoding="utf-8"))
    validate(bom, schemas(pathlib.Path(options.work)))

    components = {c["bom-ref"]: c for c in bom["components"]}
    listed = {c["name"]: c["hashes"][0]["content"] for c in bom["components"] if c["type"] == "file"}
    shipped = {p.name: sha256(p.read_bytes()) for p in dist.iterdir()
               if p.is_file() and p.name not in {"SHA256SUMS", "SHA256SUMS.asc", path.name}}
    if listed != shipped:
        fail(f"the bill of materials lists other files or sums than the release has: "
             f"{sorted(set(listed.items()) ^ set(shipped.items()))}")
    for line in (dist / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split(None, 1)
        if name != path.name and listed.get(name) != digest:
            fail(f"SHA256SUMS and the bill of materials disagree on {name}")

    # Each module's sum, as it is inside the archives.
    version = bom["metadata"]["component"]["version"]
    inside = {}
    for processor in ("x86_64", "aarch64"):
        with tarfile.open(dist / f"XR-Tuvren-{version}-linux-{processor}.tar.gz") as archive:
            folder = f"XR-Tuvren-{version}-linux-{processor}"
            for format_, member in (("vst3", f"XR Tuvren.vst3/Contents/{processor}-linux/XR Tuvren.so"),
                                    ("lv2", "XR Tuvren.lv2/libXR Tuvren.so"), ("clap", "XR Tuvren.clap")):
                inside[f"module:linux-{processor}-{format_}"] = sha256(archive.extractfile(f"{folder}/{member}").read())
    with zipfile.ZipFile(dist / f"XR-Tuvren-{version}-windows-x64.zip") as archive:
        folder = f"XR-Tuvren-{version}-windows-x64"
        for format_, member in (("vst3", "XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3"), ("clap", "XR Tuvren.clap")):
            inside[f"module:windows-x86_64-{format_}"] = sha256(archive.read(f"{folder}/{member}"))
    for ref, digest in inside.items():
        if ref not in components or components[ref]["hashes"][0]["content"] != digest:
            fail(f"the bill of materials does not give {ref} the SHA256 it has in the release")

    # What each module is made of.
    made_of = {d["ref"]: set(d.get("dependsOn", [])) for d in bom["dependencies"]}
    for ref in inside:
        if not made_of.get(ref) or not made_of[ref] <= set(components):
            fail(f"{ref} is made of nothing listed: {made_of.get(ref)}")
    for ref, present, absent in (("module:windows-x86_64-vst3", {"juce", "vst3-sdk", "libpng-mingw", "gcc-12-runtime"}, {"glibc", "lv2"}),
                                 ("module:linux-x86_64-lv2", {"juce", "lv2", "gcc-10-runtime", "glibc", "freetype"}, {"vst3-sdk", "libpng-mingw"}),
                                 ("module:linux-aarch64-clap", {"clap", "share-tech-mono", "x11"}, {"vst3-sdk", "mingw-w64-runtime"})):
        if not present <= made_of[ref] or absent & made_of[ref]:
            fail(f"{ref} is said to be made of {sorted(made_of[ref])}")
    for ref in ("glibc", "freetype"):
        if {"name": "xr-tuvren:linkage", "value": "system"} not in components[ref]["properties"]:
            fail(f"{ref} is not listed as a library of the system")
    if not components["juce"].get("pedigree", {}).get("patches"):
        fail("JUCE is listed without the project's patches")
    for artefact in (f"XR-Tuvren-{version}-windows-x64-installer.exe", f"xr-tuvren_{version}_arm64.deb"):
        if not made_of.get(f"artefact:{artefact}"):
            fail(f"the bill of materials does not say which modules {artefact} holds")
    print(f"the bill of materials: valid CycloneDX 1.5, {len(listed)} files, {len(inside)} modules, "
          f"{sum(1 for c in bom['components'] if c['type'] in ('library', 'data') and not c['bom-ref'].startswith('module:'))} components")


if __name__ == "__main__":
    main()
