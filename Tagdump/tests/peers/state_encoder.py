#!/usr/bin/python3
"""Independent encoder of tag-state files, written from the documented layout.

Reads a JSON description on standard input and writes the file's bytes to
standard output.

  {"records": [{"uid": 5, "time": 0, "quality": 192, "value": ["string", "ab"]}],
   "payload_length": 22,      optional: overrides the computed length
   "record_count": 1,         optional: overrides the number of records
   "trailing": "ffff"}        optional: hex bytes after the frame
  {"raw": "0000"}             the bytes as given

Values are [kind, payload]:
  ["bool", true] ["bool_byte", 5] ["float32", 1.5] ["float64", 21.5]
  ["int8", -5] ["uint8", 200] ["int16", ..] ["uint16", ..] ["int32", ..]
  ["uint32", ..] ["int64", ..] ["uint64", ..] ["ptr"] ["string", "text"]
  ["string_char", 65] ["array", [values]] ["map", [["key", value], ...]]
  ["undefined"] ["type", 200] (a bare type byte)
  ["string_field", count, "hex"] a string value with a hand-made field
  ["hex", "0c0000"] bytes as given, in place of a value
"""
import json
import struct
import sys

KINDS = {
    "bool": 0, "float32": 1, "float64": 2, "int8": 3, "uint8": 4, "int16": 5,
    "uint16": 6, "int32": 7, "uint32": 8, "int64": 9, "uint64": 10, "ptr": 11,
    "string": 12, "string_char": 13, "array": 14, "map": 15, "undefined": 16,
}
SCALARS = {
    "float32": ">f", "float64": ">d", "int8": ">b", "uint8": ">B", "int16": ">h",
    "uint16": ">H", "int32": ">i", "uint32": ">I", "int64": ">q", "uint64": ">Q",
}


def string_field(text):
    data = text.encode("utf-8")
    return struct.pack(">I", len(data) + 1) + data + b"\x00"


def value(v):
    kind = v[0]
    if kind == "hex":
        return bytes.fromhex(v[1])
    if kind == "type":
        return struct.pack(">B", v[1])
    if kind == "string_field":
        return struct.pack(">BI", KINDS["string"], v[1]) + bytes.fromhex(v[2])
    if kind == "bool_byte":
        return struct.pack(">BB", KINDS["bool"], v[1])
    head = struct.pack(">B", KINDS[kind])
    if kind == "bool":
        return head + struct.pack(">B", 1 if v[1] else 0)
    if kind in SCALARS:
        return head + struct.pack(SCALARS[kind], v[1])
    if kind == "string":
        return head + string_field(v[1])
    if kind == "string_char":
        return head + struct.pack(">B", v[1])
    if kind == "array":
        return head + struct.pack(">I", len(v[1])) + b"".join(value(i) for i in v[1])
    if kind == "map":
        return head + struct.pack(">I", len(v[1])) + b"".join(
            string_field(k) + value(m) for k, m in v[1])
    return head  # ptr, undefined


def record(r):
    return struct.pack(">Iq", r["uid"] & 0xFFFFFFFF, r.get("time", 0)) \
        + struct.pack(">H", r.get("quality", 192)) + value(r["value"])


def frame(desc):
    if "raw" in desc:
        return bytes.fromhex(desc["raw"])
    records = desc.get("records", [])
    body = b"".join(record(r) for r in records)
    length = desc.get("payload_length", len(body))
    count = desc.get("record_count", len(records))
    return struct.pack(">II", length, count) + body + bytes.fromhex(desc.get("trailing", ""))


def main():
    sys.stdout.buffer.write(frame(json.load(sys.stdin)))


if __name__ == "__main__":
    main()
