#!/usr/bin/python3
"""Writes a mimic scheme's record files from a JSON model, following the
documented layouts (little-endian, 32-bit integers, texts as a signed byte
count and Latin-1 bytes), independently of the C++ code.

usage: scheme_files.py slt MODEL.json OUT
       scheme_files.py tc MODEL.json OUT

slt model: {"header": str, "records": [{"head": [a, b, c, d],
            "pairs": [[x, y], ...], "kind": k, "kindArg": n,
            "extra": [a, b] (written only when kind is -3), "refs": [str]}]}
tc model:  {"header": str, "leading": v, "records": [{"headA": a, "headB": b,
            "text": str, "items": [{"refs": [str], "tail": [a, b]}]}]}
"header" is Latin-1 and written as is (it should end in "\\n"). To make broken
files: a number in place of a text is written as a byte count alone, an
optional "count" (of the file) or "itemCount" (of a tc record) replaces the
written count, and "cut" keeps only that many bytes of the file.
"""
import json
import struct
import sys


def i32(value):
    return struct.pack("<i", value)


def u32(value):
    return struct.pack("<I", value)


def text(value):
    if isinstance(value, int):
        return i32(value)
    raw = value.encode("latin-1")
    return i32(len(raw)) + raw


def texts(values):
    return i32(len(values)) + b"".join(text(v) for v in values)


def slot_record(r):
    out = b"".join(i32(v) for v in r["head"])
    out += i32(len(r["pairs"])) + b"".join(i32(x) + i32(y) for x, y in r["pairs"])
    out += i32(r["kind"]) + i32(r["kindArg"])
    if r["kind"] == -3:
        out += i32(r["extra"][0]) + i32(r["extra"][1])
    return out + texts(r["refs"])


def tc_record(r):
    out = i32(r["headA"]) + i32(r["headB"]) + text(r["text"]) + u32(r.get("itemCount", len(r["items"])))
    for item in r["items"]:
        out += texts(item["refs"]) + i32(item["tail"][0]) + i32(item["tail"][1])
    return out


def main():
    kind, model_path, out_path = sys.argv[1:4]
    with open(model_path, encoding="utf-8") as f:
        model = json.load(f)
    records = model["records"]
    out = model["header"].encode("latin-1")
    if kind == "tc":
        out += i32(model["leading"])
    out += u32(model.get("count", len(records)))
    out += b"".join((slot_record if kind == "slt" else tc_record)(r) for r in records)
    if "cut" in model:
        out = out[:model["cut"]]
    with open(out_path, "wb") as f:
        f.write(out)


main()
