#!/usr/bin/env python3
"""Checks the output of a sort that tests/test_sort.cpp made against Python's sorted().

    sort_check.py INPUT OUTPUT SIZE KEY...

INPUT and OUTPUT hold fixed-size records of SIZE bytes. Each KEY is OFFSET:LENGTH:KIND with
KIND one of
    b   bytes, unsigned, in order
    c   text with a-z and A-Z equal (the bytes otherwise)
    s   a signed 32-bit little-endian number (LENGTH is not used)
and a trailing "d" (bd, cd, sd) for a field that sorts in reverse.

The output must hold the same records as the input (equal keys in any order) and its keys,
in order, must be Python's sorted() of the input's keys. Prints what differs and exits 1.
"""
import struct
import sys


def field_key(rec, off, length, kind):
    desc = kind.endswith("d")
    kind = kind.rstrip("d")
    if kind == "s":
        v = struct.unpack_from("<i", rec, off)[0]
        return -v if desc else v
    data = rec[off:off + length]
    if kind == "c":
        data = bytes(c - 32 if 97 <= c <= 122 else c for c in data)
    if desc:
        # Fields have one length, so the complement of every byte reverses the order.
        data = bytes(255 - c for c in data)
    return data


def main():
    inp, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    keys = []
    for spec in sys.argv[4:]:
        off, length, kind = spec.split(":")
        keys.append((int(off), int(length), kind))
    with open(inp, "rb") as f:
        a = f.read()
    with open(out, "rb") as f:
        b = f.read()
    if len(a) % size or len(b) % size:
        print("files are not whole records")
        return 1
    ra = [a[i:i + size] for i in range(0, len(a), size)]
    rb = [b[i:i + size] for i in range(0, len(b), size)]
    if sorted(ra) != sorted(rb):
        print("the output does not hold the input's records: %d in, %d out" % (len(ra), len(rb)))
        return 1

    def key(r):
        return tuple(field_key(r, o, n, k) for o, n, k in keys)

    want = sorted(key(r) for r in ra)
    got = [key(r) for r in rb]
    if want != got:
        for i, (w, g) in enumerate(zip(want, got)):
            if w != g:
                print("first difference at record %d: want %r, got %r" % (i, w, g))
                break
        return 1
    print("%d records in order" % len(rb))
    return 0


if __name__ == "__main__":
    sys.exit(main())
