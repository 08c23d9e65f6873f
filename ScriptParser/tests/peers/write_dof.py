#!/usr/bin/python3
"""Writes compiled-module (DOF) documents for loader tests.

Usage: write_dof.py DIR [MODULES.json]   (standard input without a file)

The input is a JSON list of module descriptions:
  {"name": "A",
   "compileTime": 12345, "timeForm": "text" | "D" | "I",
   "deps": [["B", 77, "text"], ...],           # ident, compileTime, form
   "classes": [{"ident": "Point",
                "vars": [{"ident": "x", "type": {...type tree...},
                          "attribute": 1, "init": {...}}],
                "functions": [{"ident": "len", "ret_type": {...},
                               "arg": [{"ident": "a", "is_ref": 1, ...type}]}]}],
   "functions": [... as methods ...],
   "external": {"tags": {...}, "mess": {...}, "pkg": {...}},
   "mainFunc": "main",
   "raw": null}                                # raw bytes instead, hex text

Each module goes to DIR/DOF_<name>.ubjson (a "raw" hex text is written as is).
A JSON object {"$D": v}, {"$I": v}, {"$i": v}, {"$B": v}, {"$d": v} forces
that marker for v. The UBJSON writer below follows the documented marker
table: big-endian, 's'/'a'/'o' with a one-byte length or count up to 253,
'S'/'A'/'O' with four bytes beyond, strings carry a trailing zero byte that
the length counts.
"""

import json
import os
import struct
import sys


def enc_text(s):
    data = s.encode("utf-8") + b"\0"
    if len(data) <= 253:
        return b"s" + struct.pack(">B", len(data)) + data
    return b"S" + struct.pack(">I", len(data)) + data


def enc(value):
    if value is None:
        return b"Z"
    if value is True:
        return b"T"
    if value is False:
        return b"F"
    if isinstance(value, dict) and len(value) == 1:
        (key, v), = value.items()
        if key == "$D":
            return b"D" + struct.pack(">d", float(v))
        if key == "$d":
            return b"d" + struct.pack(">f", float(v))
        if key == "$I":
            return b"I" + struct.pack(">i", int(v))
        if key == "$i":
            return b"i" + struct.pack(">h", int(v))
        if key == "$B":
            return b"B" + struct.pack(">b", int(v))
    if isinstance(value, int):
        if -2**31 <= value < 2**31:
            return b"I" + struct.pack(">i", value)
        return b"D" + struct.pack(">d", float(value))
    if isinstance(value, float):
        return b"D" + struct.pack(">d", value)
    if isinstance(value, str):
        return enc_text(value)
    if isinstance(value, list):
        head = b"a" + struct.pack(">B", len(value)) if len(value) <= 253 \
            else b"A" + struct.pack(">I", len(value))
        return head + b"".join(enc(v) for v in value)
    if isinstance(value, dict):
        head = b"o" + struct.pack(">B", len(value)) if len(value) <= 253 \
            else b"O" + struct.pack(">I", len(value))
        return head + b"".join(enc_text(k) + enc(v) for k, v in value.items())
    raise TypeError("cannot encode %r" % (value,))


def time_value(t, form):
    if form == "D":
        return {"$D": t}
    if form == "I":
        return {"$I": t}
    return str(t)  # decimal text keeps all 64 bits


def field(item):
    out = dict(item.get("type", {}))
    out["ident"] = item["ident"]
    if "attribute" in item:
        out["attribute"] = item["attribute"]
    if "init" in item:
        out["FieldInitializeInfo"] = item["init"]
    return out


def module_document(m):
    doc = {"CompileTime": time_value(m.get("compileTime", 0), m.get("timeForm", "text"))}
    doc["LibDependense"] = [
        {"ident": d[0], "compileTime": time_value(d[1], d[2] if len(d) > 2 else "text")}
        for d in m.get("deps", [])]
    classes = [{"ident": c["ident"],
                "vars": [field(v) for v in c.get("vars", [])],
                "functions": c.get("functions", [])}
               for c in m.get("classes", [])]
    doc["symbols"] = {"classes": classes, "function": m.get("functions", [])}
    main = {"external": m.get("external", {"tags": {}, "mess": {}, "pkg": {}})}
    if m.get("mainFunc") is not None:
        main["MainFunc"] = m["mainFunc"]
    doc["main"] = main
    return doc


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    source = open(sys.argv[2], encoding="utf-8") if len(sys.argv) > 2 else sys.stdin
    for m in json.load(source):
        path = os.path.join(out_dir, "DOF_" + m["name"] + ".ubjson")
        data = bytes.fromhex(m["raw"]) if m.get("raw") is not None else enc(module_document(m))
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
