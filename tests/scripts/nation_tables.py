#!/usr/bin/env python3
"""Checks the nation tables that test_nation wrote against Python's own knowledge.

The file has a first line "collation locale" or "collation bytes" and then one line per
byte c: c, Upper(c), Lower(c), the four class flags IsUpper IsLower IsAlpha IsAlphaNum as
digits, Ansi2Oem(c), Oem2Ansi(c), and the rank of c in the collation of the 256
one-character strings (ties broken by byte value).

Expected, for a byte c that decodes in cp1252 to a character ch:
  - Upper and Lower: ch.upper() / ch.lower() when that is one character of cp1252, else c;
  - IsUpper, IsLower, IsAlpha: ch.isupper(), ch.islower(), ch.isalpha();
    IsAlphaNum: IsAlpha or c is one of 0-9;
  - Ansi2Oem: ch in cp850, else '?'; Oem2Ansi: the cp850 character of c in cp1252, else '?';
the five bytes cp1252 leaves undefined map to themselves, have no class and convert to '?'.
The collation must order the bytes as the locale en_US.CP1252 does (by locale.strxfrm),
byte 0 first; or by byte value when the runtime reports that it has no locale, which is
only allowed when Python cannot have that locale either.

Usage: nation_tables.py FILE
"""
import functools
import locale
import sys


def decode(b, cp):
    try:
        return bytes([b]).decode(cp)
    except UnicodeDecodeError:
        return None


def encode1(s, cp):
    try:
        e = s.encode(cp)
    except UnicodeEncodeError:
        return None
    return e[0] if len(e) == 1 else None


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        lines = f.read().split("\n")
    mode = lines[0].split()[1]
    rows = [l.split() for l in lines[1:] if l.strip()]
    if len(rows) != 256:
        print("expected 256 rows, got", len(rows))
        return 1
    faults = []
    ranks = {}
    for row in rows:
        c, up, low, flags, oem, ansi, rank = int(row[0]), int(row[1]), int(row[2]), row[3], \
            int(row[4]), int(row[5]), int(row[6])
        ranks[c] = rank
        ch = decode(c, "cp1252")
        if ch is None:
            want = (c, c, "0000", ord("?"))
        else:
            u, l = encode1(ch.upper(), "cp1252"), encode1(ch.lower(), "cp1252")
            alpha = ch.isalpha()
            want = (u if u is not None else c, l if l is not None else c,
                    "%d%d%d%d" % (ch.isupper(), ch.islower(), alpha,
                                  alpha or 0x30 <= c <= 0x39),
                    encode1(ch, "cp850") if encode1(ch, "cp850") is not None else ord("?"))
        back = encode1(decode(c, "cp850"), "cp1252")
        want_ansi = back if back is not None else ord("?")
        got = (up, low, flags, oem)
        if got != want or ansi != want_ansi:
            faults.append("byte 0x%02x: got upper/lower/classes/oem %s ansi %d, want %s ansi %d"
                          % (c, got, ansi, want, want_ansi))

    try:
        locale.setlocale(locale.LC_COLLATE, "en_US.CP1252")
        python_has_locale = True
    except locale.Error:
        python_has_locale = False
    order = sorted(range(256), key=lambda c: ranks[c])
    if mode == "locale":
        # The defined bytes other than 0 in the locale's order; byte 0 comes first.
        defined = [c for c in range(1, 256) if decode(c, "cp1252") is not None]
        want = sorted(defined, key=lambda c: (locale.strxfrm(decode(c, "cp1252")), c))
        got = [c for c in order if c in set(defined)]
        if order[0] != 0:
            faults.append("byte 0 is not first in the collation")
        if got != want:
            first = next(i for i in range(len(want)) if got[i] != want[i])
            faults.append("collation differs from the locale at position %d: got %s, want %s"
                          % (first, [hex(c) for c in got[first:first + 5]],
                             [hex(c) for c in want[first:first + 5]]))
    else:
        if python_has_locale:
            faults.append("the locale en_US.CP1252 exists, but the runtime collates by bytes")
        if order != list(range(256)):
            faults.append("without the locale the collation must be byte order")

    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
