#!/usr/bin/env python3
"""Checks the sorts and scans that tests/test_asearch_random.cpp wrote against Python's own
sorted() and bisect.

The file holds, per case:
    case KIND N
    in V...                 the array as made
    sorted V...             ASort without a block
    block_sorted V...       ASort with {|a, b| a < b}
    block_descending V...   ASort with {|a, b| a > b}
    range START COUNT
    range_sorted V...       ASort of the input from START for COUNT elements
    query V EQ EXACT BIN BINEXACT BINBLOCK
and a last line "end CASES". Values are i:LONGINT, f:FLOAT, d:DATE, s:HEX (s:- is empty).

Strings compare by byte value. The = of a scan holds when the element begins with the value;
== when they are the same; the halving scans match an element that begins the value, which
for these arrays (no element begins another) means the same bytes.

Prints one line per failed check and a summary "N passed, M failed", and exits 1 when any
check failed or the file is incomplete.
"""
import bisect
import sys


def parse_value(token):
    kind, _, text = token.partition(":")
    if kind == "i" or kind == "d":
        return int(text)
    if kind == "f":
        return float(text)
    if kind == "s":
        return b"" if text == "-" else bytes.fromhex(text)
    raise ValueError("unknown value " + token)


def values(line, tag):
    words = line.split()
    if not words or words[0] != tag:
        raise ValueError("expected %s, got %r" % (tag, line[:60]))
    return [parse_value(w) for w in words[1:]]


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            if self.failed <= 30:
                print("FAIL " + what)


def first(items, pred):
    for i, e in enumerate(items):
        if pred(e):
            return i + 1
    return 0


def equal(e, v):
    if isinstance(e, bytes) and isinstance(v, bytes):
        return e.startswith(v)
    return e == v


def main(path):
    with open(path, "rb") as f:
        lines = [l.decode("ascii").rstrip("\n") for l in f]
    c = Checks()
    cases = 0
    k = 0
    declared = None
    while k < len(lines):
        words = lines[k].split()
        if words[0] == "end":
            declared = int(words[1])
            break
        if words[0] != "case":
            raise ValueError("line %d: %r" % (k + 1, lines[k][:60]))
        name = "%s/%s" % (words[1], words[2])
        n = int(words[2])
        inp = values(lines[k + 1], "in")
        srt = values(lines[k + 2], "sorted")
        bsrt = values(lines[k + 3], "block_sorted")
        bdesc = values(lines[k + 4], "block_descending")
        rw = lines[k + 5].split()
        start, count = int(rw[1]), int(rw[2])
        rsrt = values(lines[k + 6], "range_sorted")
        k += 7
        c.expect(len(inp) == n, name + ": input length")
        want = sorted(inp)
        c.expect(srt == want, name + ": ASort")
        c.expect(bsrt == want, name + ": ASort by a < b")
        c.expect(bdesc == sorted(inp, reverse=True), name + ": ASort by a > b")
        s = start - 1
        cnt = n - s if count == 0 or count > n - s else count
        c.expect(rsrt == inp[:s] + sorted(inp[s:s + cnt]) + inp[s + cnt:],
                 "%s: ASort from %d for %d" % (name, start, count))
        while k < len(lines) and lines[k].startswith("query"):
            w = lines[k].split()
            v = parse_value(w[1])
            eq, exact, b, bexact, bblock = (int(x) for x in w[2:7])
            q = "%s: %s" % (name, w[1])
            c.expect(eq == first(inp, lambda e: equal(e, v)), q + " AScan gave %d" % eq)
            c.expect(exact == first(inp, lambda e: e == v), q + " AScanExact gave %d" % exact)
            i = bisect.bisect_left(want, v)
            expect_bin = i + 1 if i < len(want) and want[i] == v else 0
            c.expect(b == expect_bin, q + " AScanBin gave %d, bisect %d" % (b, expect_bin))
            c.expect(bexact == expect_bin, q + " AScanBinExact gave %d" % bexact)
            c.expect(bblock == expect_bin, q + " AScanBin by block gave %d" % bblock)
            k += 1
        cases += 1
    c.expect(declared is not None and declared == cases and cases > 0,
             "file complete (%s cases declared, %d read)" % (declared, cases))
    print("asort_check cases: %d" % cases)
    print("%d passed, %d failed" % (c.passed, c.failed))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
