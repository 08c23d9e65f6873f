#!/usr/bin/python3
"""Reads a COMTRADE record (IEEE C37.111-1991, ASCII) and checks its form.

Written from the 1991 file layout:
  .cfg  station_name,rec_dev_id
        TT,##A,##D                 TT = ##A + ##D
        An,ch_id,ph,ccbm,uu,a,b,skew,min,max      one per analog channel
        Dn,ch_id,y                                one per status channel
        lf                          line frequency
        nrates
        samp,endsamp                nrates lines
        mm/dd/yy,hh:mm:ss.ssssss    first data point
        mm/dd/yy,hh:mm:ss.ssssss    trigger point
        ASCII | BINARY
  .dat  n,timestamp,A1..Ak,D1..Dm   one row per sample (ASCII)
Every line ends with CR LF.

Usage: comtrade_reader.py BASE [BASE ...]   (BASE without .cfg/.dat)
Prints one JSON object per record; exits 1 when any record breaks a rule.
"""

import datetime
import json
import re
import sys


class Broken(Exception):
    pass


def lines_of(path):
    with open(path, "rb") as f:
        raw = f.read()
    if not raw.endswith(b"\r\n"):
        raise Broken("%s: last line does not end with CR LF" % path)
    lines = raw[:-2].split(b"\r\n")
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            raise Broken("%s line %d: bare CR or LF" % (path, number))
    return [line.decode("latin-1") for line in lines]


def integer(text, what):
    try:
        return int(text.strip())
    except ValueError:
        raise Broken("%s: not an integer: %r" % (what, text))


def real(text, what):
    try:
        return float(text.strip())
    except ValueError:
        raise Broken("%s: not a number: %r" % (what, text))


def stamp(text, what):
    match = re.fullmatch(r"(\d\d)/(\d\d)/(\d\d),(\d\d):(\d\d):(\d\d)\.(\d{6})", text)
    if not match:
        raise Broken("%s: not mm/dd/yy,hh:mm:ss.ssssss: %r" % (what, text))
    mm, dd, yy, h, m, s, us = (int(g) for g in match.groups())
    try:
        return datetime.datetime(1900 + yy if yy >= 70 else 2000 + yy, mm, dd, h, m, s, us)
    except ValueError as e:
        raise Broken("%s: %s" % (what, e))


def fields(line, count, what):
    parts = line.split(",")
    if len(parts) != count:
        raise Broken("%s: %d fields, expected %d: %r" % (what, len(parts), count, line))
    return parts


def read_cfg(path):
    lines = lines_of(path)
    at = iter(enumerate(lines, 1))

    def next_line():
        try:
            return next(at)
        except StopIteration:
            raise Broken("%s: ends early" % path)

    cfg = {}
    n, line = next_line()
    station, device = fields(line, 2, "line %d" % n)
    cfg["station"] = station
    cfg["device"] = device
    n, line = next_line()
    total, analog, status = fields(line, 3, "line %d" % n)
    if not analog.endswith("A") or not status.endswith("D"):
        raise Broken("line %d: channel counts %r" % (n, line))
    total = integer(total, "TT")
    analog = integer(analog[:-1], "##A")
    status = integer(status[:-1], "##D")
    if total != analog + status:
        raise Broken("line %d: TT %d is not %d + %d" % (n, total, analog, status))
    cfg["analog"] = []
    for i in range(1, analog + 1):
        n, line = next_line()
        an, ch_id, ph, ccbm, uu, a, b, skew, lo, hi = fields(line, 10, "analog line %d" % n)
        if integer(an, "An") != i:
            raise Broken("line %d: analog channel number %s, expected %d" % (n, an, i))
        channel = {"id": ch_id, "ph": ph, "ccbm": ccbm, "uu": uu, "a": real(a, "a"), "b": real(b, "b"),
                   "skew": real(skew, "skew"), "min": integer(lo, "min"), "max": integer(hi, "max")}
        if channel["min"] > channel["max"]:
            raise Broken("line %d: min above max" % n)
        cfg["analog"].append(channel)
    cfg["status"] = []
    for i in range(1, status + 1):
        n, line = next_line()
        dn, ch_id, y = fields(line, 3, "status line %d" % n)
        if integer(dn, "Dn") != i:
            raise Broken("line %d: status channel number %s, expected %d" % (n, dn, i))
        if integer(y, "y") not in (0, 1):
            raise Broken("line %d: normal state %s" % (n, y))
        cfg["status"].append({"id": ch_id, "y": int(y)})
    n, line = next_line()
    cfg["lf"] = real(line, "line frequency")
    n, line = next_line()
    nrates = integer(line, "nrates")
    if nrates < 1:
        raise Broken("line %d: nrates %d" % (n, nrates))
    cfg["rates"] = []
    for _ in range(nrates):
        n, line = next_line()
        samp, endsamp = fields(line, 2, "rate line %d" % n)
        samp = real(samp, "samp")
        if samp <= 0:
            raise Broken("line %d: sampling rate %r" % (n, samp))
        cfg["rates"].append((samp, integer(endsamp, "endsamp")))
    n, line = next_line()
    cfg["first"] = stamp(line, "line %d" % n)
    n, line = next_line()
    cfg["trigger"] = stamp(line, "line %d" % n)
    n, line = next_line()
    if line not in ("ASCII", "BINARY"):
        raise Broken("line %d: file type %r" % (n, line))
    cfg["ft"] = line
    if len(lines) != n:
        raise Broken("%s: %d lines after the file type" % (path, len(lines) - n))
    return cfg


def read_dat(path, cfg):
    analog = len(cfg["analog"])
    status = len(cfg["status"])
    width = 2 + analog + status
    last_time = None
    rows = 0
    first = None
    for n, line in enumerate(lines_of(path), 1):
        parts = line.split(",")
        if len(parts) != width:
            raise Broken("dat row %d: %d fields, expected %d" % (n, len(parts), width))
        values = [integer(p, "dat row %d" % n) for p in parts]
        if values[0] != n:
            raise Broken("dat row %d: sample number %d" % (n, values[0]))
        if last_time is not None and values[1] < last_time:
            raise Broken("dat row %d: time %d before %d" % (n, values[1], last_time))
        last_time = values[1]
        for k, channel in enumerate(cfg["analog"]):
            if not channel["min"] <= values[2 + k] <= channel["max"]:
                raise Broken("dat row %d: analog %d value %d out of range" % (n, k + 1, values[2 + k]))
        for j in range(status):
            if values[2 + analog + j] not in (0, 1):
                raise Broken("dat row %d: status %d value %d" % (n, j + 1, values[2 + analog + j]))
        if first is None:
            first = values
        rows = n
    if rows == 0:
        raise Broken("%s: no rows" % path)
    if cfg["rates"][-1][1] != rows:
        raise Broken("last sample %d, the data file has %d rows" % (cfg["rates"][-1][1], rows))
    return rows, first, last_time


def read_record(base):
    cfg = read_cfg(base + ".cfg")
    if cfg["ft"] != "ASCII":
        raise Broken("file type %s" % cfg["ft"])
    rows, first, last_time = read_dat(base + ".dat", cfg)
    return {"record": base, "station": cfg["station"], "device": cfg["device"], "analog": len(cfg["analog"]),
            "status": len(cfg["status"]), "lf": cfg["lf"], "rate": cfg["rates"][0][0], "rows": rows,
            "first_row": first, "last_time": last_time,
            "multipliers": [c["a"] for c in cfg["analog"]], "analog_ids": [c["id"] for c in cfg["analog"]],
            "first": cfg["first"].isoformat(), "trigger": cfg["trigger"].isoformat()}


def main(bases):
    if not bases:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for base in bases:
        try:
            print(json.dumps(read_record(base)))
        except (Broken, OSError) as e:
            print(json.dumps({"record": base, "error": str(e)}))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
