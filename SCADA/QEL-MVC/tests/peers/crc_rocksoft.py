#!/usr/bin/env python3
"""Configuration checksum, one bit at a time, from its definition.

Rocksoft model: width 32, polynomial 0x00001021, initial register 0x0000FFFF,
input bytes not reflected, result not reflected, final XOR 0. Bytes go in
most significant bit first: the bit is XORed into bit 31 of the register;
when bit 31 is then set the register is shifted left by one and XORed with
the polynomial, otherwise it is only shifted left. The result is the whole
32-bit register.

usage: crc_rocksoft.py RECORDS
RECORDS holds records of a 4-byte big-endian length followed by that many
bytes. Prints the checksum of each record as 0x%08X, one a line.
"""

import struct
import sys

WIDTH_MASK = 0xFFFFFFFF
POLYNOMIAL = 0x00001021
INITIAL = 0x0000FFFF
TOP_BIT = 0x80000000


def checksum(data):
    register = INITIAL
    for byte in data:
        for shift in range(7, -1, -1):
            bit = (byte >> shift) & 1
            register ^= bit << 31
            if register & TOP_BIT:
                register = ((register << 1) ^ POLYNOMIAL) & WIDTH_MASK
            else:
                register = (register << 1) & WIDTH_MASK
    return register


def records(blob):
    at = 0
    while at < len(blob):
        if at + 4 > len(blob):
            raise ValueError("truncated length at offset %d" % at)
        (size,) = struct.unpack(">I", blob[at:at + 4])
        at += 4
        if at + size > len(blob):
            raise ValueError("truncated record at offset %d" % at)
        yield blob[at:at + size]
        at += size


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        blob = f.read()
    out = ["0x%08X" % checksum(record) for record in records(blob)]
    sys.stdout.write("".join(line + "\n" for line in out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
