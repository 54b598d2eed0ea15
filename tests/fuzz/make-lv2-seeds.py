#!/usr/bin/env python3
"""Writes the seed corpus of the LV2 state fuzzer into lv2-corpus/.

Seeds are state strings as an LV2 host stores them: the processor's block (the committed
state fixtures) in JUCE's textual form, intact and damaged in the ways that matter (size
prefixes that lie, cut strings, foreign characters), so that the fuzzer starts from every
branch of the decoding. Sixteen bytes after a string's terminating zero are the four
parameters' port values: seeds with values in range, out of it and not finite.
"""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
fixtures = here.parent / "fixtures" / "state"
out = here / "lv2-corpus"
TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(data):
    """JUCE's form: the byte count, a dot, then six bits per character, low bits first."""
    bits = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return f"{len(data)}.".encode() + bytes(TABLE[(bits >> (6 * i)) & 63].encode()[0] for i in range(chars))


def main():
    out.mkdir(exist_ok=True)
    seeds = {}

    for fixture in sorted(fixtures.glob("*.state")):
        text = juce_base64(fixture.read_bytes())
        seeds[fixture.stem] = text + b"\0"
        seeds[fixture.stem + "-unterminated"] = text

    tuned = seeds["tuned-unterminated"]
    body = tuned[tuned.index(b".") + 1:]
    seeds["negative-size"] = b"-5.VMjL\0"
    seeds["size-beyond-characters"] = b"99999999." + body[:8] + b"\0"
    seeds["size-beyond-integers"] = b"99999999999999999999999." + body + b"\0"
    seeds["size-not-a-number"] = b"2x8." + body + b"\0"
    seeds["no-dot"] = b"238\0"
    seeds["empty"] = b"\0"
    seeds["cut-half"] = tuned[: len(tuned) // 2] + b"\0"
    seeds["cut-last-character"] = tuned[:-1] + b"\0"
    seeds["foreign-characters"] = tuned[:20] + b"\xff\xfe<>" + tuned[24:] + b"\0"
    seeds["block-then-more"] = juce_base64((fixtures / "tuned.state").read_bytes() + b"x" * 4000) + b"\0"

    default = seeds["default"]
    seeds["ports-in-range"] = default + struct.pack("<4f", 4.0, -6.0, 3.0, 0.0)
    seeds["ports-out-of-range"] = default + struct.pack("<4f", 40.0, 9.0, -1e30, 7.0)
    seeds["ports-not-finite"] = default + struct.pack("<4f", float("nan"), float("inf"), float("-inf"), float("nan"))

    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
