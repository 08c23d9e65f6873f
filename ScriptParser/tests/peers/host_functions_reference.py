#!/usr/bin/python3
"""Reference results of the configurator's standard host functions, for tests.

Usage:
  host_functions_reference.py calls FILE
  host_functions_reference.py mktime ZONE FILE

calls: each line of FILE is a function name and its arguments, written by
the argument types of the function table: a float64 as the 16 hex digits of
its bits, a uint64 in hex, an int64, uint16 or int32 in decimal, a bool as 0
or 1. Prints one line per call, "KIND VALUE": the result kind (0 bool,
1 float32, 2 float64, 7 int32, 8 uint32, 9 int64, 10 uint64) and the result,
a float as the hex digits of its bits (or "nan"), an integer as the hex
digits of its two's complement pattern of the kind's width, a bool as 0 or 1.

mktime: each line holds year, month, day, hour, minute, second and
millisecond; prints the microseconds since 1970-01-01 00:00 UTC of that wall
time in ZONE (the earlier instant of a repeated hour, the offset before the
change for a skipped one), or 0 when the fields form no valid date and time.

Written from the documented function table with the math module, not from
the host code: the C library's IEEE special cases (poles, overflow, domain
errors), which the math module reports as exceptions, are spelled out here.
"""

import math
import struct
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

BOOL, FLOAT32, FLOAT64, INT32, UINT32, INT64, UINT64 = 0, 1, 2, 7, 8, 9, 10
INF = math.inf
NAN = math.nan
MASK64 = (1 << 64) - 1


def bits_to_double(text):
    return from_bits(int(text, 16))


def double_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def is_odd_integer(y):
    return math.isfinite(y) and y == math.floor(y) and math.fmod(y, 2.0) != 0.0


def c_unary(f, on_overflow=INF):
    def call(x):
        try:
            return f(x)
        except OverflowError:
            return on_overflow
        except ValueError:
            return NAN
    return call


def c_log(f):
    def call(x):
        if x == 0.0:
            return -INF  # pole, either zero
        try:
            return f(x)
        except ValueError:
            return NAN
    return call


def c_pow(a, b):
    try:
        return math.pow(a, b)
    except OverflowError:
        return -INF if a < 0 and is_odd_integer(b) else INF
    except ValueError:
        if a == 0.0 and b < 0:
            return math.copysign(INF, a) if is_odd_integer(b) else INF
        return NAN


def c_div(a, b):
    if b != 0.0:
        return a / b
    if a == 0.0 or math.isnan(a):
        return NAN
    negative = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
    return -INF if negative else INF


def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def clear_sign(x):
    return from_bits(double_bits(x) & ~(1 << 63))


def flip_sign(x):
    return from_bits(double_bits(x) ^ (1 << 63))


def shift_count(b):
    return b % 256


def shift_left(a, b):
    n = shift_count(b)
    return (a << n) & MASK64 if n < 64 else 0


def shift_right(a, b):
    n = shift_count(b)
    return a >> n if n < 64 else 0


def trunc32(x):
    if math.isnan(x) or math.isinf(x):
        return -2147483648
    t = math.trunc(x)
    if t < -2147483648 or t > 2147483647:
        return -2147483648
    return t


def swap_bytes(w):
    return ((w & 0xFF) << 8) | (w >> 8)


def two_words(a, b, c):
    if c:
        a, b = swap_bytes(a), swap_bytes(b)
    return b * 65536 + a


def read_int(a, b, c):
    return struct.unpack("<i", struct.pack("<I", two_words(a, b, c)))[0]


def read_float_bits(a, b, c):
    return two_words(a, b, c)


D, U, I64, W, B = "d", "u", "i64", "w", "b"

# name: (argument types, result kind, function)
TABLE = {
    "sin": ([D], FLOAT64, c_unary(math.sin)),
    "cos": ([D], FLOAT64, c_unary(math.cos)),
    "sqr": ([D], FLOAT64, lambda x: x * x),
    "sqrt": ([D], FLOAT64, c_unary(math.sqrt)),
    "abs": ([D], FLOAT64, clear_sign),
    "pow": ([D, D], FLOAT64, c_pow),
    "expt": ([D, D], FLOAT64, c_pow),
    "xpy": ([D, D], FLOAT64, c_pow),
    "tan": ([D], FLOAT64, c_unary(math.tan)),
    "atan": ([D], FLOAT64, math.atan),
    "atn": ([D], FLOAT64, math.atan),
    "atan2": ([D, D], FLOAT64, math.atan2),
    "acos": ([D], FLOAT64, c_unary(math.acos)),
    "acs": ([D], FLOAT64, c_unary(math.acos)),
    "asin": ([D], FLOAT64, c_unary(math.asin)),
    "asn": ([D], FLOAT64, c_unary(math.asin)),
    "booltoint": ([B], INT32, lambda x: 1 if x else 0),
    "log": ([D], FLOAT64, c_log(math.log10)),
    "ln": ([D], FLOAT64, c_log(math.log)),
    "exp": ([D], FLOAT64, c_unary(math.exp)),
    "rol": ([U, U], UINT64, shift_left),
    "ror": ([U, U], UINT64, shift_right),
    "shl": ([U, U], UINT64, shift_left),
    "shr": ([U, U], UINT64, shift_right),
    "deg": ([D], FLOAT64, lambda x: x * 180.0 / 3.141592653589793),
    "rad": ([D], FLOAT64, lambda x: x * 3.141592653589793 / 180.0),
    "mod": ([U, U], UINT64, lambda a, b: a % b if b else 0),
    "sub": ([D, D], FLOAT64, lambda a, b: a - b),
    "div": ([D, D], FLOAT64, c_div),
    "neg": ([D], FLOAT64, flip_sign),
    "limit": ([D, D, D], BOOL, lambda a, b, c: a <= b <= c),
    "trunc": ([D], INT32, trunc32),
    "sel": ([D, D, D], FLOAT64, lambda a, b, c: b if a == 0.0 else c),
    "secondsbetween": ([I64, I64], FLOAT64, lambda a, b: (b - a) / 1000000.0),
    "readint": ([W, W, B], INT32, read_int),
    "readfloat": ([W, W, B], FLOAT32, read_float_bits),
}


def parse(kind, text):
    if kind == D:
        return bits_to_double(text)
    if kind == U:
        return int(text, 16)
    if kind == B:
        return text != "0"
    return int(text)


def show(kind, value):
    if kind == BOOL:
        return "0 %d" % (1 if value else 0)
    if kind == FLOAT64:
        if math.isnan(value):
            return "2 nan"
        return "2 %016x" % double_bits(value)
    if kind == FLOAT32:  # readfloat gives the bits themselves
        if (value >> 23) & 0xFF == 0xFF and value & 0x7FFFFF:
            return "1 nan"
        return "1 %08x" % value
    width = {INT32: 32, UINT32: 32, INT64: 64, UINT64: 64}[kind]
    return "%d %0*x" % (kind, width // 4, value & ((1 << width) - 1))


def run_calls(path):
    out = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            types, kind, function = TABLE[words[0].lower()]
            args = [parse(t, w) for t, w in zip(types, words[1:])]
            out.append(show(kind, function(*args)))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


def run_mktime(zone, path):
    tz = ZoneInfo(zone)
    epoch = datetime(1970, 1, 1, tzinfo=timezone.utc)
    out = []
    with open(path) as f:
        for line in f:
            fields = [int(w) for w in line.split()]
            if len(fields) != 7:
                continue
            year, month, day, hour, minute, second, ms = fields
            try:
                if not 0 <= ms <= 999:
                    raise ValueError("millisecond")
                wall = datetime(year, month, day, hour, minute, second, ms * 1000, tzinfo=tz)
            except (ValueError, OverflowError):
                out.append("0")
                continue
            out.append(str((wall - epoch) // timedelta(microseconds=1)))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


def main(argv):
    if len(argv) == 3 and argv[1] == "calls":
        run_calls(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "mktime":
        run_mktime(argv[2], argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
