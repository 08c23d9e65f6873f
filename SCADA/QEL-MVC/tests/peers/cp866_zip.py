#!/usr/bin/env python3
"""Writes a zip of stored entries whose names are given as text and encoded
in CP866 (general purpose bit 11 clear), or in UTF-8 with bit 11 set when
--utf8 is given. Written from the zip file format: local headers, central
directory, end record; no zipfile module involved.

usage: cp866_zip.py [--utf8] OUT NAME=CONTENT ...
A NAME ending in "/" is a folder entry (CONTENT ignored).
"""
import struct
import sys
import zlib


def build(entries, utf8):
    body = bytearray()
    central = bytearray()
    for name, content in entries:
        raw = name.encode('utf-8' if utf8 else 'cp866')
        data = b'' if name.endswith('/') else content
        flags = 0x0800 if utf8 else 0
        crc = zlib.crc32(data) & 0xFFFFFFFF
        offset = len(body)
        # version needed 10, stored, DOS time 0, date 1980-01-01 (0x0021)
        body += struct.pack('<IHHHHHIIIHH', 0x04034B50, 10, flags, 0, 0, 0x0021,
                            crc, len(data), len(data), len(raw), 0)
        body += raw + data
        mode = (0o040755 if name.endswith('/') else 0o100644) << 16
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, (3 << 8) | 20, 10, flags, 0, 0,
                               0x0021, crc, len(data), len(data), len(raw), 0, 0, 0, 0,
                               mode, offset)
        central += raw
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries),
                      len(central), len(body), 0)
    return bytes(body + central + end)


def main(argv):
    utf8 = False
    if argv and argv[0] == '--utf8':
        utf8 = True
        argv = argv[1:]
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    entries = []
    for arg in argv[1:]:
        name, _, content = arg.partition('=')
        entries.append((name, content.encode('utf-8')))
    with open(argv[0], 'wb') as out:
        out.write(build(entries, utf8))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
