#!/usr/bin/env python3
"""Independent calendar model for the clock chip tests.

Prints one line per instant: milliseconds since 1970-01-01, then year, month, day, hour, minute,
second, hundredths, day of week (Sunday = 0), the week of the year counted from its first
Monday (strftime %W) and 1 for a leap year, all from Python's datetime and calendar. The instants: fixed edge cases, then random
ones from a seeded generator.
"""
import calendar
import datetime
import random
import sys

EPOCH = datetime.datetime(1970, 1, 1)
EDGES = [
    datetime.datetime(1969, 12, 31, 23, 59, 59, 990000),
    datetime.datetime(1970, 1, 1),
    datetime.datetime(1900, 2, 28, 23, 0, 0),
    datetime.datetime(1900, 3, 1),
    datetime.datetime(2000, 2, 29, 12, 0, 0),
    datetime.datetime(2000, 12, 31, 23, 59, 59),
    datetime.datetime(2024, 2, 29, 6, 30, 15, 120000),
    datetime.datetime(2099, 12, 31, 23, 59, 59),
    datetime.datetime(2100, 2, 28, 23, 59, 59),
    datetime.datetime(2100, 3, 1),
    datetime.datetime(2026, 1, 4, 10, 0, 0),
    datetime.datetime(2026, 1, 5, 10, 0, 0),
]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    rng = random.Random(7951)
    lo = int((datetime.datetime(1901, 1, 1) - EPOCH).total_seconds() * 1000)
    hi = int((datetime.datetime(2199, 12, 31) - EPOCH).total_seconds() * 1000)
    instants = [int((t - EPOCH) / datetime.timedelta(milliseconds=1)) for t in EDGES]
    instants += [rng.randrange(lo, hi) for _ in range(count)]
    for ms in instants:
        t = EPOCH + datetime.timedelta(milliseconds=ms)
        print(ms, t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 10000,
              t.isoweekday() % 7, int(t.strftime('%W')), int(calendar.isleap(t.year)))


if __name__ == '__main__':
    main()
