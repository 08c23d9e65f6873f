#!/usr/bin/python3
"""Reference texts of C's general floating format, from Python's % operator.

  printf_reference.py <seed> <count>
      one line per value: "f" or "d", the value's IEEE bits in hexadecimal
      (8 digits for a float, 16 for a double), then the value written with
      '%.9g', '%.15g' and '%.17g'. Fixed edge cases (signed zeros,
      infinities, NaN, subnormals, extremes) come first, then <count>
      random floats and <count> random doubles: half random bit patterns,
      half ordinary decimals.
"""
import random
import struct
import sys


def line(tag, bits):
    if tag == "f":
        value = struct.unpack("<f", struct.pack("<I", bits))[0]
        hexbits = "%08x" % bits
    else:
        value = struct.unpack("<d", struct.pack("<Q", bits))[0]
        hexbits = "%016x" % bits
    return "%s %s %s %s %s" % (tag, hexbits, "%.9g" % value, "%.15g" % value, "%.17g" % value)


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def double_bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2])
    rnd = random.Random(seed)
    out = []
    fixed_f = [0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x00000001,
               0x80000001, 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x3DCCCCCD,
               0x3F800000, 0x4B800001]
    fixed_d = [0x0000000000000000, 0x8000000000000000, 0x7FF0000000000000,
               0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000000, 0x0000000000000001,
               0x800FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
               0x3FB999999999999A, 0x3FF0000000000000, 0x4340000000000001]
    out += [line("f", b) for b in fixed_f]
    out += [line("d", b) for b in fixed_d]
    for tag, bits, to_bits, limit, digits in (("f", 32, float_bits, 1e6, 6),
                                              ("d", 64, double_bits, 1e9, 9)):
        for i in range(count):
            if i % 2:
                out.append(line(tag, rnd.getrandbits(bits)))
            else:
                decimal = round(rnd.uniform(-limit, limit), rnd.randint(0, digits))
                out.append(line(tag, to_bits(decimal)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
