#!/usr/bin/python3
"""Reference texts of C's default general floating format from Python's '%g'.

  general_format_reference.py <seed> <count>
      one line per value: "f" or "d", the value's IEEE bits in hexadecimal
      (8 digits for a float, 16 for a double), then the value written with
      '%g' (six significant digits). Fixed cases (signed zeros, infinities,
      NaN, subnormals, extremes, rounding and exponent boundaries) come
      first, then <count> random floats and <count> random doubles: half
      random bit patterns, half ordinary decimals of varied magnitude.
"""
import random
import struct
import sys


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def double_bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def line(tag, bits):
    if tag == "f":
        value = struct.unpack("<f", struct.pack("<I", bits))[0]
        hexbits = "%08x" % bits
    else:
        value = struct.unpack("<d", struct.pack("<Q", bits))[0]
        hexbits = "%016x" % bits
    return "%s %s %s" % (tag, hexbits, "%g" % value)


FIXED_DOUBLES = [0.0, -0.0, float("inf"), float("-inf"), float("nan"), 5e-324, -5e-324,
                 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1234567.0, 123456.0,
                 999999.0, 999999.5, 9999995.0, 0.0001, 0.00001, 0.000123456789, 1e-5,
                 100000.0, 1000000.0, 1e15, 1e16, 1e100, -1.5, 2.5, 0.5, 3.0000005, 1e-300]
FIXED_FLOATS = [0.0, -0.0, float("inf"), float("-inf"), float("nan"), 1e-45, 1.17549435e-38,
                3.4028234663852886e38, 0.1, 1234567.0, 999999.5, 16777217.0, 0.3, -7.25]


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2])
    rnd = random.Random(seed)
    out = [line("f", float_bits(v)) for v in FIXED_FLOATS]
    out += [line("d", double_bits(v)) for v in FIXED_DOUBLES]
    for tag, width, to_bits in (("f", 32, float_bits), ("d", 64, double_bits)):
        for i in range(count):
            if i % 2:
                out.append(line(tag, rnd.getrandbits(width)))
            else:
                exponent = rnd.randint(-12, 12)
                decimal = round(rnd.uniform(-1, 1) * 10.0 ** exponent, rnd.randint(0, 12))
                out.append(line(tag, to_bits(decimal)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
