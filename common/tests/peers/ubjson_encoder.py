#!/usr/bin/python3
"""An independent UBJSON encoder for the older marker set, big-endian.

Markers: Z null, T true, F false, B int8, i int16, I int32, L int64,
d float32, D float64, s/S string (1- or 4-byte length counting a trailing
zero byte), a/A array, o/O object (1-byte count below 254, else 4 bytes);
object keys are strings.

Prints the hex bytes of the fixed test document (the same document the
test builds with width hints).
"""
import struct
import sys


def string(text):
    data = text.encode("utf-8") + b"\0"
    if len(data) < 254:
        return b"s" + bytes([len(data)]) + data
    return b"S" + struct.pack(">I", len(data)) + data


def counted(short, long_, n):
    if n < 254:
        return short + bytes([n])
    return long_ + struct.pack(">I", n)


def enc(v):
    kind = v[0]
    if kind == "null":
        return b"Z"
    if kind == "bool":
        return b"T" if v[1] else b"F"
    if kind == "byte":
        return b"B" + struct.pack(">b", v[1])
    if kind == "int16":
        return b"i" + struct.pack(">h", v[1])
    if kind == "int":
        return b"I" + struct.pack(">i", v[1])
    if kind == "int64":
        if -2**31 <= v[1] < 2**31:
            return b"I" + struct.pack(">i", v[1])
        return b"L" + struct.pack(">q", v[1])
    if kind == "float":
        return b"d" + struct.pack(">f", v[1])
    if kind == "double":
        return b"D" + struct.pack(">d", v[1])
    if kind == "string":
        return string(v[1])
    if kind == "list":
        return counted(b"a", b"A", len(v[1])) + b"".join(enc(x) for x in v[1])
    if kind == "map":
        return counted(b"o", b"O", len(v[1])) + b"".join(string(k) + enc(x) for k, x in v[1])
    raise ValueError(kind)


DOCUMENT = ("map", [
    ("name", ("string", "Контроллер")),
    ("flag", ("bool", True)),
    ("flagFromText", ("bool", True)),
    ("off", ("bool", False)),
    ("none", ("null",)),
    ("byte", ("byte", -1)),
    ("short", ("int16", -2)),
    ("int", ("int", 100000)),
    ("int64", ("int64", 7)),
    ("wide", ("int64", -(2**40) - 3)),
    ("float", ("float", 1.5)),
    ("double", ("double", 0.1)),
    ("number", ("double", 5.0)),
    ("numericText", ("double", 42.0)),
    ("text", ("string", "42")),
    ("plain", ("string", "abc")),
    ("1", ("string", "numeric key")),
    ("long", ("string", "x" * 300)),
    ("rows", ("list", [("list", [("string", "tag%d" % i), ("int16", i)]) for i in range(254)])),
    ("cells", ("map", [("c%d" % i, ("byte", i % 100)) for i in range(300)])),
    ("empty", ("list", [])),
    ("emptyMap", ("map", [])),
])

sys.stdout.write(enc(DOCUMENT).hex())
