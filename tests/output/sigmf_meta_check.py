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
  datatype=ci16_le       the dataset format (cf32_le when not given); ci16_le
                         data also carry spectrum2iq:scale, declared in
                         core:extensions
  scale=...              the expected scale, a Python float's text
  frequency=...          the capture's expected core:frequency, a Python
                         float's text, or "none" (the default)
A number given as a float must be written as the shortest text that reads
back as it (the digits of Python's repr).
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


def check_shortest(value, expected_text, what):
    """value, as parsed (int or Decimal), must be the float of expected_text
    written with the shortest digits."""
    expected = decimal.Decimal(repr(float(expected_text)))
    if isinstance(value, bool) or not isinstance(value, (int, decimal.Decimal)):
        fail(f"{what} {value!r} is not a number")
    elif decimal.Decimal(value) != expected:
        fail(f"{what} {value}, expected {expected}")
    elif len(decimal.Decimal(value).normalize().as_tuple().digits) != len(expected.normalize().as_tuple().digits):
        fail(f"{what} {value} is not the shortest text of {expected}")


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
    want_datatype = expected.get("datatype", "cf32_le")
    order = ["core:datatype", "core:sample_rate", "core:version", "core:num_channels", "core:recorder",
             "core:description"]
    if want_datatype == "ci16_le":
        order += ["core:extensions", "spectrum2iq:scale"]
    if keys_of(glob) != order:
        fail(f"global: keys {keys_of(glob)}, not {order}")
    check_field_names(glob, "global")
    glob = as_dict(glob, "global")

    datatype = glob.get("core:datatype")
    if not isinstance(datatype, str) or not DATATYPE.match(datatype):
        fail(f"core:datatype {datatype!r} is no SigMF dataset format")
    elif datatype != want_datatype:
        fail(f"core:datatype {datatype!r}, not {want_datatype}")

    # Every namespace other than core is declared in core:extensions, each
    # entry with a name, a version and whether it is optional.
    declared = set()
    extensions = glob.get("core:extensions", [])
    if not isinstance(extensions, list):
        fail(f"core:extensions {extensions!r} is not an array")
        extensions = []
    for entry in extensions:
        entry = as_dict(entry, "an entry of core:extensions")
        if set(entry) != {"name", "version", "optional"}:
            fail(f"core:extensions entry {entry!r} has not exactly name, version, optional")
        if not isinstance(entry.get("name"), str) or not isinstance(entry.get("optional"), bool):
            fail(f"core:extensions entry {entry!r}: name not a text or optional not true/false")
        if not isinstance(entry.get("version"), str) or not re.match(r"^\d+\.\d+\.\d+$", entry["version"]):
            fail(f"core:extensions entry {entry!r}: version not X.Y.Z")
        declared.add(entry.get("name"))
    for key in glob:
        namespace = key.partition(":")[0]
        if namespace != "core" and namespace not in declared:
            fail(f"global: {key} of a namespace not declared in core:extensions")
    if "scale" in expected:
        scale = glob.get("spectrum2iq:scale")
        check_shortest(scale, expected["scale"], "spectrum2iq:scale")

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
        frequency = expected.get("frequency", "none")
        want = ["core:sample_start"] + ([] if expected["datetime"] == "none" else ["core:datetime"]) + \
            ([] if frequency == "none" else ["core:frequency"])
        if keys_of(capture) != want:
            fail(f"capture: keys {keys_of(capture)}, not {want}")
        check_field_names(capture, "capture")
        capture = as_dict(capture, "the capture")
        if frequency != "none":
            check_shortest(capture.get("core:frequency"), frequency, "core:frequency")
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
