#!/usr/bin/env python3
"""Checks the runtime's calendar against Python's datetime.

Usage: dates_check.py FILE FIRST LAST STRIDE

FILE holds tab-separated lines written by the dates test:
  D  n  dtos  dow            for the day numbers FIRST, FIRST+STRIDE, ... up to LAST
                             (and LAST itself)
  C  country  century  n  dtoc
                             DToC of day n under a country format, century 0 or 1

Day numbers are Julian day numbers: the proleptic Gregorian ordinal of datetime plus
1721425. Every line is checked against a date computed here; the set of D lines must be
exactly the days asked for, in order. Exit status 0 when all agree, 1 otherwise.
"""
import datetime
import sys

OFFSET = 1721425
COUNTRIES = {
    1: "MM/DD/YY", 2: "YY.MM.DD", 3: "DD/MM/YY", 4: "DD/MM/YY",
    5: "DD.MM.YY", 6: "DD-MM-YY", 7: "YY/MM/DD", 8: "MM-DD-YY",
}


def render(fmt, d, century):
    if century:
        fmt = fmt.replace("YY", "YYYY")
    out = fmt.replace("YYYY", "%04d" % d.year).replace("YY", "%02d" % (d.year % 100))
    return out.replace("MM", "%02d" % d.month).replace("DD", "%02d" % d.day)


def main():
    path, first, last, stride = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    wanted = list(range(first, last + 1, stride))
    if wanted[-1] != last:
        wanted.append(last)
    bad = []
    days = 0
    formatted = 0
    expect_next = 0
    with open(path, encoding="latin-1") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "D":
                n, dtos, dow = int(parts[1]), parts[2], int(parts[3])
                if expect_next >= len(wanted) or n != wanted[expect_next]:
                    bad.append("day %d out of order (expected %s)" %
                               (n, wanted[expect_next] if expect_next < len(wanted) else "end"))
                    break
                expect_next += 1
                days += 1
                d = datetime.date.fromordinal(n - OFFSET)
                want = "%04d%02d%02d" % (d.year, d.month, d.day)
                want_dow = d.isoweekday() % 7 + 1  # Sunday 1 .. Saturday 7
                if dtos != want or dow != want_dow:
                    bad.append("day %d: DToS %r DoW %d, expected %r %d" % (n, dtos, dow, want, want_dow))
            elif parts[0] == "C":
                country, century, n, text = int(parts[1]), int(parts[2]), int(parts[3]), parts[4]
                formatted += 1
                want = render(COUNTRIES[country], datetime.date.fromordinal(n - OFFSET), century)
                if text != want:
                    bad.append("day %d country %d century %d: DToC %r, expected %r" %
                               (n, country, century, text, want))
            else:
                bad.append("unknown line %r" % line)
            if len(bad) >= 20:
                break
    if expect_next != len(wanted) and not bad:
        bad.append("%d days missing after day %d" % (len(wanted) - expect_next, wanted[expect_next - 1] if expect_next else first))
    for b in bad:
        print(b)
    print("checked %d days and %d formatted dates: %s" % (days, formatted, "FAILED" if bad else "agree"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
