#!/usr/bin/python3
"""Reads a document in the older UBJSON marker set and prints it as JSON.

Format read (big-endian): Z null, T true, F false, B int8, i int16, I int32,
L int64, d float32, D float64; s/S string with a one- or four-byte length
that counts a trailing zero byte; a/A array and o/O object with a one- or
four-byte count; object keys are complete values (strings).

Output forms:
  ubjson_reader.py FILE           plain JSON, object members in stream order.
  ubjson_reader.py --typed FILE   every value as a pair [marker, payload]:
      scalars   ["I", 5], ["d", 1.5], ["s", "text"], ["Z", null], ["T", true]
      arrays    ["a", [typed, typed, ...]]             (or "A")
      objects   ["o", [[key, typed], [key, typed]]]    (or "O"), stream order,
                repeated keys kept as they come
    The marker is the byte read, so tests see the width each value was
    written with. Non-finite floats print as the strings "NaN", "Infinity"
    and "-Infinity".

Exit status 1 and the reason on stderr for a malformed or truncated file or
bytes after the document; 2 for a usage error."""
import json
import math
import struct
import sys


class Malformed(Exception):
    pass


SCALARS = {
    b"B": "b",
    b"i": "h",
    b"I": "i",
    b"L": "q",
    b"d": "f",
    b"D": "d",
}


class Reader:
    def __init__(self, data, typed):
        self.data = data
        self.pos = 0
        self.typed = typed

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise Malformed("truncated at byte %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack(">" + fmt, self.take(struct.calcsize(fmt)))[0]

    def text(self, length):
        raw = self.take(length)
        if length == 0:
            return ""
        if raw[-1] != 0:
            raise Malformed("string without its zero byte at byte %d" % self.pos)
        return raw[:-1].decode("utf-8")

    def wrap(self, marker, payload):
        if not self.typed:
            return payload
        if isinstance(payload, float) and not math.isfinite(payload):
            payload = "NaN" if math.isnan(payload) else ("Infinity" if payload > 0 else "-Infinity")
        return [marker.decode("ascii"), payload]

    def value(self):
        marker = self.take(1)
        if marker == b"Z":
            return self.wrap(marker, None)
        if marker == b"T":
            return self.wrap(marker, True)
        if marker == b"F":
            return self.wrap(marker, False)
        if marker in SCALARS:
            return self.wrap(marker, self.unpack(SCALARS[marker]))
        if marker == b"s":
            return self.wrap(marker, self.text(self.unpack("B")))
        if marker == b"S":
            return self.wrap(marker, self.text(self.unpack("I")))
        if marker in (b"a", b"A"):
            count = self.unpack("B" if marker == b"a" else "I")
            return self.wrap(marker, [self.value() for _ in range(count)])
        if marker in (b"o", b"O"):
            count = self.unpack("B" if marker == b"o" else "I")
            return self.wrap(marker, self.members(count))
        raise Malformed("unknown marker %r at byte %d" % (marker, self.pos - 1))

    def key(self):
        at = self.pos
        saved, self.typed = self.typed, False
        try:
            key = self.value()
        finally:
            self.typed = saved
        if not isinstance(key, str):
            raise Malformed("object key that is not a string at byte %d" % at)
        return key

    def members(self, count):
        if self.typed:
            return [[self.key(), self.value()] for _ in range(count)]
        members = {}
        for _ in range(count):
            key = self.key()
            members[key] = self.value()
        return members


def main(argv):
    args = argv[1:]
    typed = bool(args) and args[0] == "--typed"
    if typed:
        args = args[1:]
    if len(args) != 1:
        print("usage: ubjson_reader.py [--typed] <file>", file=sys.stderr)
        return 2
    with open(args[0], "rb") as f:
        data = f.read()
    reader = Reader(data, typed)
    try:
        document = reader.value()
        if reader.pos != len(data):
            raise Malformed("%d bytes after the document" % (len(data) - reader.pos))
    except (Malformed, UnicodeDecodeError) as e:
        print("%s: %s" % (args[0], e), file=sys.stderr)
        return 1
    print(json.dumps(document, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
