#!/usr/bin/python3
"""Reference for reading calendar fields as local time, from Python's
datetime and the system zone database (zoneinfo).

  local_time_reference.py <zone> <seed> <count>
      one line per local time: "year month day hour minute second millisecond
      kind usec offset", kind "ok" (one instant), "fold" (the clock shows it
      twice; usec is the earlier instant) or "gap" (the clock skips it; usec
      reads it with the offset before the change); offset is the zone's UTC
      offset in seconds at usec (0 for a gap).
      First the minutes around every offset change of the zone in a few
      years, then <count> random local times between 1971 and 2037.
      Exit code 2 when the zone is unknown.
"""
import datetime
import random
import sys
import zoneinfo

EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
UTC = datetime.timezone.utc


def describe(tz, naive):
    local = naive.replace(tzinfo=tz)
    instant = local.astimezone(UTC)
    delta = instant - EPOCH  # fold 0: the earlier of two readings, the offset before a skip
    usec = (delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds
    if instant.astimezone(tz).replace(tzinfo=None) != naive:
        kind, offset = "gap", 0
    else:
        kind = "fold" if local.replace(fold=1).utcoffset() != local.utcoffset() else "ok"
        offset = int(local.utcoffset().total_seconds())
    return "%d %d %d %d %d %d %d %s %d %d" % (naive.year, naive.month, naive.day, naive.hour, naive.minute,
                                            naive.second, naive.microsecond // 1000, kind, usec, offset)


def transitions(tz, year):
    """Local wall-clock times just before each offset change of the year."""
    start = datetime.datetime(year, 1, 1, tzinfo=UTC)
    found = []
    previous = start.astimezone(tz).utcoffset()
    for hour in range(1, 366 * 24):
        instant = start + datetime.timedelta(hours=hour)
        offset = instant.astimezone(tz).utcoffset()
        if offset != previous:
            # Find the exact minute of the change within the hour.
            for minute in range(60, -1, -1):
                probe = instant - datetime.timedelta(minutes=minute)
                if probe.astimezone(tz).utcoffset() == offset:
                    found.append((probe, previous, offset))
                    break
            previous = offset
    return found


def main():
    try:
        tz = zoneinfo.ZoneInfo(sys.argv[1])
    except Exception:
        sys.exit(2)
    seed, count = int(sys.argv[2]), int(sys.argv[3])
    lines = []
    for year in (1985, 2000, 2010, 2011, 2014, 2024, 2037):
        for instant, before, after in transitions(tz, year):
            # Wall clock of the old offset at the change, and minutes around
            # both wall-clock readings of that instant.
            walls = {(instant + before).replace(tzinfo=None), (instant + after).replace(tzinfo=None)}
            for wall in sorted(walls):
                for shift in (-61, -1, 0, 1, 30, 59, 60, 61):
                    lines.append(describe(tz, wall + datetime.timedelta(minutes=shift)))
    rng = random.Random(seed)
    low = datetime.datetime(1971, 1, 1)
    span = int((datetime.datetime(2037, 12, 31) - low).total_seconds())
    for _ in range(count):
        naive = low + datetime.timedelta(seconds=rng.randrange(span), milliseconds=rng.randrange(1000))
        lines.append(describe(tz, naive))
    print("\n".join(dict.fromkeys(lines)))


if __name__ == "__main__":
    main()
