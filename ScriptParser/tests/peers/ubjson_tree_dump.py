"""Reads a UBJSON document in the system's marker set and prints it as JSON
(maps in document order, integers as integers, floating-point values as
floats), or hands the tree to a caller through read().

Markers, big-endian: Z null, T/F bools, B int8, i int16, I int32, L int64,
d float32, D float64, s/S string (length counts a trailing zero byte),
a/A list, o/O map (keys are complete values), each with a one-byte (lower
case) or four-byte (upper case) length or count. An unknown marker reads
as null. Written from the format description, not from the writer."""
import json
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError('short document at byte %d' % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        size = struct.calcsize(fmt)
        return struct.unpack('>' + fmt, self.take(size))[0]

    def count(self, marker):
        return self.unpack('B') if marker.islower() else self.unpack('i')

    def text(self, marker):
        n = self.count(marker)
        if n == 0:
            return ''
        raw = self.take(n)
        if raw[-1:] != b'\0':
            raise ValueError('string without its zero byte at byte %d' % self.pos)
        return raw[:-1].decode('utf-8')

    def value(self):
        marker = chr(self.take(1)[0])
        if marker == 'Z':
            return None
        if marker == 'T':
            return True
        if marker == 'F':
            return False
        if marker == 'B':
            return self.unpack('b')
        if marker == 'i':
            return self.unpack('h')
        if marker == 'I':
            return self.unpack('i')
        if marker == 'L':
            return self.unpack('q')
        if marker == 'd':
            return self.unpack('f')
        if marker == 'D':
            return self.unpack('d')
        if marker in 'sS':
            return self.text(marker)
        if marker in 'aA':
            return [self.value() for _ in range(self.count(marker))]
        if marker in 'oO':
            members = {}
            for _ in range(self.count(marker)):
                key = self.value()
                if not isinstance(key, str):
                    key = json.dumps(key)
                members[key] = self.value()
            return members
        return None


def read(path):
    with open(path, 'rb') as f:
        data = f.read()
    reader = Reader(data)
    tree = reader.value()
    if reader.pos != len(data):
        raise ValueError('%d bytes after the document' % (len(data) - reader.pos))
    return tree


def main():
    json.dump(read(sys.argv[1]), sys.stdout)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
