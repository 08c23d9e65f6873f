#!/usr/bin/python3
"""Checks a controller's runtime export folder from the documented formats.

usage:
  export_check.py twins FOLDER
      Every <name>.ubjson (except the empty state.ubjson) has a <name>.yaml
      twin holding the same document: the UBJSON read by ubjson_reader.py,
      the YAML by PyYAML's BaseLoader. Maps must have the same keys in the
      same order; YAML scalars are texts, so a number is compared as a
      number, true/false with booleans, ~/null with null, and ~/null/empty
      with false (which a bool width hint makes of an empty value).
  export_check.py checksum FOLDER LIST RUNTIME_FORM
      LIST: the checksum list `cfgproject archive` printed (0x%08X lines);
      RUNTIME_FORM: the project's runtime form. crc_conf of reserv_proto
      equals the list's sum modulo 2^32; the list's first value is the CRC
      of the runtime form and every further one the CRC of the next
      non-empty entry of configuration.zip, in entry order.
Prints "ok" and exits 0, or prints the differences and exits 1."""
import os
import sys
import zipfile

import yaml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crc_rocksoft  # noqa: E402
import ubjson_reader  # noqa: E402


def read_ubjson(path):
    with open(path, "rb") as f:
        data = f.read()
    reader = ubjson_reader.Reader(data, True)
    value = reader.value()
    if reader.pos != len(data):
        raise ubjson_reader.Malformed("bytes after the document")
    return value


def read_yaml(path):
    with open(path, "r", encoding="utf-8") as f:
        return yaml.load(f, Loader=yaml.BaseLoader)


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def compare(typed, plain, where, out):
    marker, payload = typed
    if marker in ("o", "O"):
        if not isinstance(plain, dict):
            out.append("%s: map against %r" % (where, plain))
            return
        keys = [k for k, _ in payload]
        if keys != list(plain.keys()):
            out.append("%s: keys %s against %s" % (where, keys, list(plain.keys())))
            return
        for key, value in payload:
            compare(value, plain[key], where + "/" + key, out)
        return
    if marker in ("a", "A"):
        if not isinstance(plain, list) or len(plain) != len(payload):
            out.append("%s: list of %d against %r" % (where, len(payload), plain))
            return
        for i, (a, b) in enumerate(zip(payload, plain)):
            compare(a, b, "%s[%d]" % (where, i), out)
        return
    if marker == "Z":
        if plain not in (None, "~", "null"):
            out.append("%s: null against %r" % (where, plain))
        return
    if marker in ("T", "F"):
        # A bool hint writes an empty value as false; its YAML twin is null.
        if marker == "F" and plain in (None, "", "~", "null"):
            return
        if plain != ("true" if payload else "false"):
            out.append("%s: %s against %r" % (where, marker, plain))
        return
    if marker in ("s", "S"):
        if plain != payload and not (number(plain) is not None and number(plain) == number(payload)):
            out.append("%s: text %r against %r" % (where, payload, plain))
        return
    value = number(plain) if isinstance(plain, str) else None
    if value is None or value != float(payload):
        out.append("%s: number %r against %r" % (where, payload, plain))


def twins(folder):
    out = []
    names = sorted(n for n in os.listdir(folder) if n.endswith(".ubjson") and n != "state.ubjson")
    if not names:
        out.append("no documents")
    for name in names:
        base = name[: -len(".ubjson")]
        yaml_path = os.path.join(folder, base + ".yaml")
        if not os.path.exists(yaml_path):
            out.append("%s: no YAML twin" % name)
            continue
        compare(read_ubjson(os.path.join(folder, name)), read_yaml(yaml_path), base, out)
    return out


def checksum(folder, list_path, runtime_path):
    out = []
    with open(list_path) as f:
        values = [int(line, 16) for line in f.read().split()]
    reserve = dict(read_ubjson(os.path.join(folder, "reserv_proto.ubjson"))[1])
    crc = dict(reserve["params"][1])["crc_conf"]
    if crc[1] != sum(values) % (1 << 32) or crc[1] < 0:
        out.append("crc_conf %r against the sum %d" % (crc, sum(values) % (1 << 32)))
    if crc[0] not in ("I", "L") or (crc[0] == "I") != (crc[1] < (1 << 31)):
        out.append("crc_conf written with %s" % crc[0])
    with open(runtime_path, "rb") as f:
        pieces = [f.read()]
    with zipfile.ZipFile(os.path.join(folder, "configuration.zip")) as z:
        for info in z.infolist()[1:]:
            data = z.read(info)
            if data or not info.filename.startswith("scripts/DOF/"):
                pieces.append(data)
    expected = [crc_rocksoft.checksum(p) for p in pieces]
    if expected != values:
        out.append("list %s against the entries %s" % ([hex(v) for v in values], [hex(v) for v in expected]))
    return out


def main(argv):
    if len(argv) == 3 and argv[1] == "twins":
        problems = twins(argv[2])
    elif len(argv) == 5 and argv[1] == "checksum":
        problems = checksum(argv[2], argv[3], argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for line in problems:
        print(line)
    if problems:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
