#!/usr/bin/python3
"""Builds the files a protection relay keeps for its fault records.

Written from the documented relay file layouts only (all numbers big-endian):
- config<station>.000, 1226 bytes: station name (22-byte text), recording
  device id (2), 8 analog channels of 62 bytes (code 2, scale value 4, spare 2,
  spare 2, scale divisor 2, scale extra 2, name 22, phase 22, unit 4), 32
  discrete names (22 each), line frequency (2). Texts are zero-padded.
- directory<station>.000: 50-byte entries, a discrete item then an analog item
  of 25 bytes: type 4, seq 2, type2 2, n 2, ms1 4, ms2 4, year (two digits) 1,
  month 1, day 1, hour 1, minute 1, millisecond of the minute 2.
- RE<station>.<seq>: analog record, 774-byte blocks: time in ms (4), the 48
  samples of channel 1, then of channel 2 ... channel 8 (2 each), trailer (2);
  discrete record, 8-byte items: time in ms (4), state bits (4, bit j is
  discrete channel j + 1).

Station text: the station number padded with "0" to 3 digits; seq padded to 3.

Every record gets --blocks analog blocks 10 ms apart starting at 1000 ms on the
relay clock, and two discrete items: bits 1 at 1000 ms and bits 3 at 1005 ms.
Analog sample s of channel k is (k + 1) * 100 + s, negated for odd s, as a
signed 16-bit word.

--fault breaks one thing:
  short-analog   every analog record holds one block and 100 bytes
  back-in-time   every analog record's second block is 5 ms before its first
  zero-divisor   analog channel 2 ("Ub") has scale divisor 0
  broken-config  the configuration holds only its first 600 bytes
  no-config      no configuration file
  no-directory   no directory file
  no-discrete    no discrete record files

Prints the names of the files written, one a line.
"""

import argparse
import datetime
import os
import struct
import sys

SAMPLES = 48
ANALOG = 8
DISCRETE = 32


def text(value, size):
    raw = value.encode("latin-1")[:size]
    return raw + b"\0" * (size - len(raw))


def channel(code, scale, divisor, extra, name, phase, unit):
    return (struct.pack(">HIHHHH", code, scale, 0, 0, divisor, extra)
            + text(name, 22) + text(phase, 22) + text(unit, 4))


def config(station_name, fault):
    channels = [
        channel(1, 65536, 1, 0, "Ia", "A", "A"),
        channel(2, 32768, 0 if fault == "zero-divisor" else 2, 4, "Ub", "B2", "kV"),
        channel(3, 100, 1, 0, "In", "", "A"),
    ]
    while len(channels) < ANALOG:
        # Unused channel: no name.
        channels.append(channel(0, 0, 1, 0, "", "", ""))
    names = ["Trip", "Close", "Start"] + [""] * (DISCRETE - 3)
    data = (text(station_name, 22) + struct.pack(">H", 17) + b"".join(channels)
            + b"".join(text(n, 22) for n in names) + struct.pack(">H", 50))
    assert len(data) == 1226
    return data[:600] if fault == "broken-config" else data


def item(seq, when):
    millis = when.second * 1000 + when.microsecond // 1000
    return struct.pack(">IHHHIIBBBBBH", 1, seq, 0, 96, 3723004, 1000,
                       when.year % 100, when.month, when.day, when.hour, when.minute, millis)


def analog(blocks, fault):
    out = bytearray()
    for b in range(blocks):
        t = 1000 + 10 * b
        if fault == "back-in-time" and b == 1:
            t = 995
        out += struct.pack(">I", t)
        for k in range(ANALOG):
            for s in range(SAMPLES):
                value = (k + 1) * 100 + s
                out += struct.pack(">h", -value if s % 2 else value)
        out += struct.pack(">H", 0xBEEF)
    if fault == "short-analog":
        return bytes(out[:774 + 100])
    return bytes(out)


def discrete():
    return struct.pack(">II", 1000, 1) + struct.pack(">II", 1005, 3)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder of the files")
    parser.add_argument("--station", type=int, default=5)
    parser.add_argument("--station-name", default="BAY1")
    parser.add_argument("--record", action="append", default=[],
                        help="record time 'yyyy-mm-dd hh:mm:ss.zzz' (repeatable); default 2017-03-01 13:42:00.123")
    parser.add_argument("--blocks", type=int, default=2)
    parser.add_argument("--fault", default="none",
                        choices=["none", "short-analog", "back-in-time", "zero-divisor", "broken-config",
                                 "no-config", "no-directory", "no-discrete"])
    args = parser.parse_args()

    records = args.record or ["2017-03-01 13:42:00.123"]
    station = "%03d" % args.station
    os.makedirs(args.out, exist_ok=True)
    files = {}
    if args.fault != "no-config":
        files["config%s.000" % station] = config(args.station_name, args.fault)
    entries = b""
    for i, stamp in enumerate(records):
        when = datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f")
        discrete_seq, analog_seq = 2 * i + 1, 2 * i + 2
        entries += item(discrete_seq, when) + item(analog_seq, when)
        files["RE%s.%03d" % (station, analog_seq)] = analog(args.blocks, args.fault)
        if args.fault != "no-discrete":
            files["RE%s.%03d" % (station, discrete_seq)] = discrete()
    if args.fault != "no-directory":
        files["directory%s.000" % station] = entries
    for name, data in sorted(files.items()):
        with open(os.path.join(args.out, name), "wb") as out:
            out.write(data)
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
