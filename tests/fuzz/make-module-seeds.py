#!/usr/bin/env python3
"""Writes the seed corpus of the module-level state fuzzer into module-corpus/.

Seeds are whole states as a host stores them: the processor's block (the committed state
fixtures) followed by the VST3 client's trailer, intact and damaged in the ways that
matter, so that the fuzzer starts from every branch of the trailer handling.
"""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
fixtures = here.parent / "fixtures" / "state"
out = here / "module-corpus"
IDENTIFIER = b"JUCEPrivateData"


def compressed_int(value):
    return bytes([4]) + struct.pack("<I", value)


def bypass_tree(on):
    # type, one property "Bypass" holding a bool var, no children
    return IDENTIFIER + b"\0" + b"\x01\x01" + b"Bypass\0" + b"\x01\x01" + (b"\x02" if on else b"\x03") + b"\0"


def trailer(private, size=None):
    size = len(private) if size is None else size
    return bytes(8) + private + struct.pack("<Q", size) + IDENTIFIER


def main():
    out.mkdir(exist_ok=True)
    block = (fixtures / "tuned.state").read_bytes()
    seeds = {}

    for fixture in sorted(fixtures.glob("*.state")):
        seeds[f"whole-{fixture.stem}"] = fixture.read_bytes() + trailer(bypass_tree(fixture.stem == "tuned"))

    whole = block + trailer(bypass_tree(True))
    seeds["block-without-trailer"] = block
    seeds["block-and-bare-identifier"] = block + IDENTIFIER
    seeds["identifier-alone"] = IDENTIFIER
    seeds["garbage-after-trailer"] = whole + bytes([0xAB]) * 64
    seeds["cut-in-block"] = whole[: len(block) // 2]
    seeds["cut-in-trailer"] = whole[: len(block) + 20]
    for name, size in [("zero", 0), ("one-past", len(whole) - 30), ("2-pow-31", 1 << 31),
                       ("2-pow-63", 1 << 63), ("all-ones", (1 << 64) - 1)]:
        seeds[f"trailer-size-{name}"] = block + trailer(bypass_tree(True), size)

    header = IDENTIFIER + b"\0"
    one_property = b"\x01\x01Bypass\0"
    hostile = {
        "huge-property-count": header + compressed_int(0x7FFFFFFF),
        "huge-child-count": header + b"\0" + compressed_int(0x7FFFFFFF),
        "huge-binary": header + one_property + compressed_int(0x7FFFFFF0) + b"\x08",
        "huge-array": header + one_property + b"\x01\x06\x07" + compressed_int(0x7FFFFFFF),
        "nested-children": header + b"\0\x01\x01" + b"T\0\0\x01\x01" * 400,
        "nested-arrays": header + one_property + b"\x01\x02\x07\x01\x01" * 400,
    }
    for name, tree in hostile.items():
        seeds[f"trailer-tree-{name}"] = block + trailer(tree)

    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
