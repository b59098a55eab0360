#!/usr/bin/python3
"""Checks a .sigmf-meta file against the SigMF 1.2 rules for every field the
converter writes, and against what the caller expects.

Usage: sigmf_meta_check.py META EXPECTATIONS
EXPECTATIONS holds lines "key=value":
  rate_bits=0x42E5B5DC   the binary32 bit pattern of the sample rate; the
                         number written must be its exact decimal value
  datetime=...           the capture's expected core:datetime, or "none"
  text_file_hex=...      hex of the UTF-8 bytes of the text file's name as the
                         description must name it
Prints what is wrong and exits 1, or exits 0.
"""

import datetime
import decimal
import json
import re
import struct
import sys

problems = []


def fail(message):
    problems.append(message)


def pairs_without_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(set(keys)) != len(keys):
        fail(f"duplicate keys in an object: {keys}")
    return pairs  # kept as a list, so that the order can be checked


def as_dict(pairs, where):
    if not isinstance(pairs, list):
        fail(f"{where} is not an object")
        return {}
    return dict(pairs)


def keys_of(pairs):
    return [key for key, _ in pairs] if isinstance(pairs, list) else None


def is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


# Field names: "namespace:name", the name of letters, digits and "_", not
# starting with a digit.
FIELD_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*:[A-Za-z_][A-Za-z0-9_]*$")
# The core dataset formats.
DATATYPE = re.compile(r"^[rc](?:(?:f32|f64|i32|i16|u32|u16)(?:_le|_be)|i8|u8)$")
# RFC 3339 with "Z" as the only offset.
DATETIME = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?Z$")


def check_field_names(pairs, where):
    for key in keys_of(pairs) or []:
        if not FIELD_NAME.match(key):
            fail(f"{where}: field name {key!r} is not namespace:name")


def main(meta_path, expectations_path):
    expected = {}
    with open(expectations_path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            expected[key] = value
    raw = open(meta_path, "rb").read()
    if raw.startswith(b"\xef\xbb\xbf"):
        fail("the file starts with a byte order mark")
    try:
        text = raw.decode("utf-8", errors="strict")
    except UnicodeDecodeError as error:
        fail(f"not UTF-8: {error}")
        return
    try:
        top = json.loads(text, object_pairs_hook=pairs_without_duplicates,
                         parse_float=decimal.Decimal, parse_constant=lambda name: fail(f"{name} is not JSON"))
    except json.JSONDecodeError as error:
        fail(f"not JSON: {error}")
        return

    if keys_of(top) != ["global", "captures", "annotations"]:
        fail(f"top level: keys {keys_of(top)}, not global, captures, annotations in this order")
    top = as_dict(top, "the top level")

    glob = top.get("global")
    order = ["core:datatype", "core:sample_rate", "core:version", "core:num_channels", "core:recorder",
             "core:description"]
    if keys_of(glob) != order:
        fail(f"global: keys {keys_of(glob)}, not {order}")
    check_field_names(glob, "global")
    glob = as_dict(glob, "global")

    datatype = glob.get("core:datatype")
    if not isinstance(datatype, str) or not DATATYPE.match(datatype):
        fail(f"core:datatype {datatype!r} is no SigMF dataset format")
    elif datatype != "cf32_le":
        fail(f"core:datatype {datatype!r}, not cf32_le")

    rate = glob.get("core:sample_rate")
    exact = decimal.Decimal(struct.unpack("<f", struct.pack("<I", int(expected["rate_bits"], 16)))[0])
    if isinstance(rate, bool) or not isinstance(rate, (int, decimal.Decimal)):
        fail(f"core:sample_rate {rate!r} is not a number")
    else:
        if decimal.Decimal(rate) != exact:
            fail(f"core:sample_rate {rate} is not exactly {exact}")
        if not 1 <= rate <= 10 ** 12:
            fail(f"core:sample_rate {rate} outside 1 to 1e12")

    version = glob.get("core:version")
    if not isinstance(version, str) or not re.match(r"^1\.2\.\d+$", version):
        fail(f"core:version {version!r} is not a 1.2.x version X.Y.Z")

    channels = glob.get("core:num_channels")
    if not is_integer(channels) or channels != 1:
        fail(f"core:num_channels {channels!r}, not the integer 1")

    recorder = glob.get("core:recorder")
    if not isinstance(recorder, str) or not re.match(r"^spectrum2iq \S+$", recorder):
        fail(f"core:recorder {recorder!r} is not 'spectrum2iq VERSION'")

    description = glob.get("core:description")
    text_file = bytes.fromhex(expected["text_file_hex"]).decode("utf-8")
    if not isinstance(description, str) or text_file not in description:
        fail(f"core:description {description!r} does not name {text_file!r}")

    captures = top.get("captures")
    if not isinstance(captures, list) or len(captures) != 1:
        fail(f"captures {captures!r} is not an array of one capture")
    else:
        capture = captures[0]
        want = ["core:sample_start"] + ([] if expected["datetime"] == "none" else ["core:datetime"])
        if keys_of(capture) != want:
            fail(f"capture: keys {keys_of(capture)}, not {want}")
        check_field_names(capture, "capture")
        capture = as_dict(capture, "the capture")
        start = capture.get("core:sample_start")
        if not is_integer(start) or start != 0:
            fail(f"core:sample_start {start!r}, not the integer 0")
        if "core:datetime" in capture:
            moment = capture["core:datetime"]
            match = DATETIME.match(moment) if isinstance(moment, str) else None
            if not match:
                fail(f"core:datetime {moment!r} is not RFC 3339 UTC text ending in Z")
            else:
                try:
                    datetime.datetime(*(int(match.group(i)) for i in range(1, 7)))
                except ValueError as error:
                    fail(f"core:datetime {moment!r} names no real moment: {error}")
                if match.group(7) is None or len(match.group(7)) != 4:
                    fail(f"core:datetime {moment!r} is not to the millisecond")
            if moment != expected["datetime"]:
                fail(f"core:datetime {moment!r}, expected {expected['datetime']!r}")

    annotations = top.get("annotations")
    if annotations != []:
        fail(f"annotations {annotations!r}, not an empty array")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)
