#!/usr/bin/python3
"""Reference calendar for the time-stamp tests, from Python's datetime and
the system zone database (zoneinfo).

  calendar_reference.py utc <seed> <count>
      one line per time: usec year month day hour minute second millisecond
      weekday(0=Sunday) yearday(0-based), fixed edge cases first, then <count>
      random times between years 1 and 9999.
  calendar_reference.py zone <name> <year> [usec ...]
      the zone's standard offset in seconds (UTC offset minus daylight
      saving) on 15 January and on 15 July of <year>, then every given time
      shifted by the January offset as "YYYY-MM-DD hh:mm:ss.mmm". A name
      "fixed:<seconds>" stands for a zone with that offset all year.
"""
import datetime
import random
import sys
import zoneinfo

EPOCH = datetime.datetime(1970, 1, 1)


def usec_of(dt):
    delta = dt - EPOCH
    return (delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds


def describe(usec):
    dt = EPOCH + datetime.timedelta(microseconds=usec)
    weekday = dt.isoweekday() % 7
    yearday = dt.timetuple().tm_yday - 1
    return "%d %d %d %d %d %d %d %d %d %d" % (
        usec, dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second,
        dt.microsecond // 1000, weekday, yearday)


def utc(seed, count):
    fixed = [
        datetime.datetime(1970, 1, 1),
        datetime.datetime(1969, 12, 31, 23, 59, 59, 999999),
        datetime.datetime(2024, 2, 29, 12, 0, 0, 250000),
        datetime.datetime(2000, 2, 29, 23, 59, 59, 999000),
        datetime.datetime(1600, 2, 29, 0, 0, 0),
        datetime.datetime(2400, 2, 29, 6, 30, 0),
        datetime.datetime(1900, 2, 28, 23, 59, 59),
        datetime.datetime(1900, 3, 1, 0, 0, 0),
        datetime.datetime(2100, 3, 1, 0, 0, 0),
        datetime.datetime(1, 1, 1, 0, 0, 0),
        datetime.datetime(9999, 12, 31, 23, 59, 59, 999999),
        datetime.datetime(2038, 1, 19, 3, 14, 8),
    ]
    for dt in fixed:
        print(describe(usec_of(dt)))
    rng = random.Random(seed)
    low = usec_of(datetime.datetime(1, 1, 1))
    high = usec_of(datetime.datetime(9999, 12, 31, 23, 59, 59, 999999))
    for _ in range(count):
        print(describe(rng.randint(low, high)))


def zone(name, year, instants):
    if name.startswith("fixed:"):
        offsets = [int(name[6:])] * 2
    else:
        tz = zoneinfo.ZoneInfo(name)
        offsets = []
        for month in (1, 7):
            dt = datetime.datetime(year, month, 15, 12, 0, tzinfo=tz)
            offsets.append(int((dt.utcoffset() - dt.dst()).total_seconds()))
    for offset in offsets:
        print(offset)
    for usec in instants:
        local = EPOCH + datetime.timedelta(microseconds=usec, seconds=offsets[0])
        print("%04d-%02d-%02d %02d:%02d:%02d.%03d" % (local.year, local.month, local.day, local.hour,
                                                      local.minute, local.second, local.microsecond // 1000))


if __name__ == "__main__":
    if sys.argv[1] == "utc":
        utc(int(sys.argv[2]), int(sys.argv[3]))
    else:
        zone(sys.argv[2], int(sys.argv[3]), [int(a) for a in sys.argv[4:]])
