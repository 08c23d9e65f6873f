#!/usr/bin/python3
"""Reads a document in the older UBJSON marker set (one-byte markers; 's'/'S',
'a'/'A', 'o'/'O' with a one- or four-byte big-endian length or count; strings
carry a trailing zero byte counted in their length; object keys are complete
values) and prints it as JSON, object members in stream order.
Exit status 1 and the reason on stderr for a malformed or truncated file."""
import json
import struct
import sys


class Malformed(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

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

    def value(self):
        marker = self.take(1)
        if marker == b"Z":
            return None
        if marker == b"T":
            return True
        if marker == b"F":
            return False
        if marker == b"B":
            return self.unpack("b")
        if marker == b"i":
            return self.unpack("h")
        if marker == b"I":
            return self.unpack("i")
        if marker == b"d":
            return self.unpack("f")
        if marker == b"D":
            return self.unpack("d")
        if marker == b"s":
            return self.text(self.unpack("B"))
        if marker == b"S":
            return self.text(self.unpack("I"))
        if marker in (b"a", b"A"):
            count = self.unpack("B" if marker == b"a" else "I")
            return [self.value() for _ in range(count)]
        if marker in (b"o", b"O"):
            count = self.unpack("B" if marker == b"o" else "I")
            members = {}
            for _ in range(count):
                key = self.value()
                if not isinstance(key, str):
                    key = json.dumps(key)
                members[key] = self.value()
            return members
        raise Malformed("unknown marker %r at byte %d" % (marker, self.pos - 1))


def main():
    if len(sys.argv) != 2:
        print("usage: ubjson_reader.py <file>", file=sys.stderr)
        return 1
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    reader = Reader(data)
    try:
        document = reader.value()
        if reader.pos != len(data):
            raise Malformed("%d bytes after the document" % (len(data) - reader.pos))
    except (Malformed, UnicodeDecodeError) as e:
        print("%s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 1
    print(json.dumps(document, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
