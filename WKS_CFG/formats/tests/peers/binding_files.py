#!/usr/bin/python3
"""The binding-id cache and "migrate.bin" from their documented layouts
(big-endian; a text is an unsigned byte count, twice its UTF-16 code units,
then the code units; 0xFFFFFFFF is a null text), independently of the C++ code.

usage: binding_files.py write-cache ENTRIES.json OUT   entries [[address, text or null], ...]
       binding_files.py read-cache FILE               prints [[address, text or null], ...]
       binding_files.py read-migrate FILE             prints [[name, binding id], ...]
A file with bytes left over or ending early makes read-* exit 1.
"""
import json
import struct
import sys

NULL = 0xFFFFFFFF


def put_text(value):
    if value is None:
        return struct.pack(">I", NULL)
    raw = value.encode("utf-16-be")
    return struct.pack(">I", len(raw)) + raw


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            sys.exit("ends early at %d" % self.pos)
        part = self.data[self.pos:self.pos + n]
        self.pos += n
        return part

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def text(self):
        size = self.unpack(">I")
        if size == NULL:
            return None
        return self.take(size).decode("utf-16-be")

    def done(self):
        if self.pos != len(self.data):
            sys.exit("%d bytes left over" % (len(self.data) - self.pos))


def main():
    command, path = sys.argv[1:3]
    if command == "write-cache":
        with open(path, encoding="utf-8") as f:
            entries = json.load(f)
        out = struct.pack(">I", len(entries))
        for address, value in entries:
            out += struct.pack(">i", address) + put_text(value)
        with open(sys.argv[3], "wb") as f:
            f.write(out)
        return
    with open(path, "rb") as f:
        reader = Reader(f.read())
    if command == "read-cache":
        count = reader.unpack(">I")
        rows = [[reader.unpack(">i"), reader.text()] for _ in range(count)]
    else:
        count = reader.unpack(">i")
        rows = [[reader.text(), reader.text()] for _ in range(count)]
    reader.done()
    print(json.dumps(rows, ensure_ascii=True))


main()
