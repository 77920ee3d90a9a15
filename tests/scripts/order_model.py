#!/usr/bin/env python3
"""Orders kept up to date through random changes, checked against a model in Python.

One zuleno process runs a generated program: a table of NAME C(3), AMT N(8,2), DT D, OK L
with six orders (NAME; AMT descending; DT with empty dates; OK; NAME UNIQUE FOR AMT > 0;
NAME descending),
NAME drawn from letters of both cases, digits, punctuation, blanks and accented letters of
code page 1252, and ordered in the model by the locale en_US.CP1252 (Python's strxfrm),
then a few thousand random appends, key changes, deletions, recalls, packs and a zap. After
every operation the program walks each order with SET DELETED on and prints the record
numbers; the model sorts its own copy of the table the same way and the walks must agree.
Every few hundred operations each order's pages are checked (keys sorted, counts right, each
record once), and seeks (exact and soft) on first, middle, last and missing keys are
compared too.

Usage: order_model.py ZULENO DRIVER OPS [FANOUT]
  FANOUT sets ZU_IDX_FANOUT so that the trees grow deep on a small table.
"""
import locale
import os
import random
import shutil
import subprocess
import sys
import tempfile

ZULENO = os.path.abspath(sys.argv[1])
DRIVER = sys.argv[2]
OPS = int(sys.argv[3])
FANOUT = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] != "0" else None
rng = random.Random(20270102 + OPS)
failures = []

# Most characters from a few letters, so that names repeat (UNIQUE, ties by record number)
# and differ only in case or accent; the rest from a wide set of the code page ('"' is left
# out: names go into string literals of the program).
FEW = "abAB\u00e1"
WIDE = ("cdeCDEz09 -.,'!#()/_~" "\u00e9\u00c9\u00e8\u00c8\u00ea\u00e0\u00c0\u00e7\u00c7\u00f1\u00d1"
        "\u00f6\u00d6\u00fc\u00dc\u00df\u00e6\u00c6\u00f8\u00d8\u00e5\u00c5\u0153\u0160")

try:
    locale.setlocale(locale.LC_COLLATE, "en_US.CP1252")
    collate = locale.strxfrm
except locale.Error:
    # Without the locale the runtime orders texts by their bytes, and so does the model.
    def collate(s):
        return s.encode("cp1252")


def rand_text(n):
    return "".join(rng.choice(FEW) if rng.random() < 0.6 else rng.choice(WIDE) for _ in range(n))


def rand_row():
    name = rand_text(3)
    cents = rng.randint(-5000, 5000)
    dt = "" if rng.random() < 0.2 else "2020%02d%02d" % (rng.randint(1, 12), rng.randint(1, 28))
    ok = rng.random() < 0.5
    return {"name": name, "cents": cents, "dt": dt, "ok": ok, "del": False}


def put_lines(row):
    amt = "%d.%02d" % (abs(row["cents"]) // 100, abs(row["cents"]) % 100)
    if row["cents"] < 0:
        amt = "-" + amt
    return ['? FieldPut(1, "%s"), FieldPut(2, %s), FieldPut(3, StoD("%s")), FieldPut(4, %s)'
            % (row["name"], amt, row["dt"], ".T." if row["ok"] else ".F.")]


ORDERS = 6


def expected(rows, k):
    recs = list(range(1, len(rows) + 1))
    if k == 1:
        order = sorted(recs, key=lambda r: (collate(rows[r - 1]["name"]), r))
    elif k == 2:
        order = sorted(recs, key=lambda r: (-rows[r - 1]["cents"], r))
    elif k == 3:
        order = sorted(recs, key=lambda r: (rows[r - 1]["dt"], r))
    elif k == 4:
        order = sorted(recs, key=lambda r: (rows[r - 1]["ok"], r))
    elif k == 6:
        # descending names, ties in record order (a stable sort keeps them)
        order = sorted(recs, key=lambda r: collate(rows[r - 1]["name"]), reverse=True)
    else:
        first = {}
        for r in recs:
            row = rows[r - 1]
            key = collate(row["name"])
            if row["cents"] > 0 and key not in first:
                first[key] = r
        order = sorted(first.values(), key=lambda r: (collate(rows[r - 1]["name"]), r))
    return [r for r in order if not rows[r - 1]["del"]]


def walk_lines():
    out = []
    for k in range(1, ORDERS + 1):
        out.append('? "W%d", OrdSetFocus(%d), (s := ""), DbEval({|| s := s + Str(RecNo(), 6)}), "|" + s'
                   % (k, k))
    return out


def main():
    d = tempfile.mkdtemp(prefix="zuorder")
    try:
        lines = ['? SetDeleted(.T.)',
                 '? DbCreate("t", {{"NAME", "C", 3, 0}, {"AMT", "N", 8, 2}, {"DT", "D", 8, 0}, {"OK", "L", 1, 0}}, "%s")' % DRIVER,
                 '? DbUseArea(.T., "%s", "t")' % DRIVER]
        bag = (lambda n: "t") if DRIVER == "QUILLO" else (lambda n: n)
        lines += ['? OrdCreate("%s", "O1", "NAME")' % bag("o1"),
                  '? OrdCondSet(, , , , , , , , , , .T., .T.), OrdCreate("%s", "O2", "AMT")' % bag("o2"),
                  '? OrdCondSet(, , , , , , , , , , .F., .T.), OrdCreate("%s", "O3", "DT")' % bag("o3"),
                  '? OrdCondSet(, , , , , , , , , , .F., .T.), OrdCreate("%s", "O4", "OK")' % bag("o4"),
                  '? OrdCondSet("AMT > 0", {|| AMT > 0}, , , , , , , , , .F., .T.), OrdCreate("%s", "O5", "NAME", , .T.)' % bag("o5"),
                  '? OrdCondSet(, , , , , , , , , , .T., .T.), OrdCreate("%s", "O6", "NAME")' % bag("o6"),
                  '? "N", OrdNumber("O1"), OrdNumber("O5")']
        rows = []
        expect = []  # (line tag, expected walks) in the order the program prints them
        step = 0

        def check_point():
            nonlocal step
            step += 1
            lines.extend(walk_lines())
            expect.append([expected(rows, k) for k in range(1, ORDERS + 1)])

        for i in range(OPS):
            live = [r for r in range(1, len(rows) + 1)]
            op = rng.random()
            if not rows or op < 0.35:
                row = rand_row()
                rows.append(row)
                lines.append("? DbAppend()")
                lines += put_lines(row)
            elif op < 0.65:
                r = rng.choice(live)
                new = rand_row()
                field = rng.choice(["name", "cents", "dt", "ok", "all"])
                row = rows[r - 1]
                if field == "all":
                    for f in ("name", "cents", "dt", "ok"):
                        row[f] = new[f]
                else:
                    row[field] = new[field]
                lines.append("? DbGoTo(%d)" % r)
                lines += put_lines(row)
            elif op < 0.80:
                r = rng.choice(live)
                rows[r - 1]["del"] = True
                lines.append("? DbGoTo(%d), DbDelete()" % r)
            elif op < 0.93:
                r = rng.choice(live)
                rows[r - 1]["del"] = False
                lines.append("? DbGoTo(%d), DbRecall()" % r)
            elif op < 0.96:
                rows = [row for row in rows if not row["del"]]
                lines.append("? DbPack()")
            if i == OPS // 2:
                rows = []
                lines.append("? DbZap()")
            lines.append("? DbCommit()")
            check_point()
            if i % 250 == 0 or i == OPS - 1:
                lines.append('? "C", ' + ", ".join("OrdCheck(%d)" % k for k in range(1, ORDERS + 1)))
        # Seeks on the NAME order: first, middle, last, before all, after all; exact and soft.
        lines.append("? OrdSetFocus(1)")
        names = sorted(set(row["name"] for row in rows if not row["del"]), key=collate)
        seek_cases = []
        if names:
            seek_cases = [names[0], names[len(names) // 2], names[-1], names[0][:2], names[-1][:1]]
            seek_cases += [rand_text(rng.randint(1, 3)) for _ in range(6)]
        for key in seek_cases:
            for soft in (False, True):
                lines.append('? "S", DbSeek("%s", %s), "|" + Str(RecNo(), 6) + "|" + iif(Eof(), "E", "-")'
                             % (key, ".T." if soft else ".F."))
        script = os.path.join(d, "run.zu")
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ)
        if FANOUT:
            env["ZU_IDX_FANOUT"] = FANOUT
        r = subprocess.run([ZULENO, script], cwd=d, capture_output=True, env=env)
        if r.returncode != 0:
            failures.append("zuleno exit %d: %s" % (r.returncode, r.stderr[-2000:].decode("utf-8", "replace")))
        out = r.stdout.decode("utf-8", "replace").splitlines()
        walks = [l for l in out if l.startswith("W")]
        checks = [l for l in out if l.startswith("C ")]
        seeks = [l for l in out if l.startswith("S ")]
        want_walks = [w for group in expect for w in group]
        if len(walks) != len(want_walks):
            failures.append("walks printed %d, want %d; last lines: %r" % (len(walks), len(want_walks), out[-5:]))
        for n, (line, want) in enumerate(zip(walks, want_walks)):
            got = [int(x) for x in line.split("|", 1)[1].split()] if "|" in line else None
            if got != want:
                failures.append("step %d order %s: got %r, want %r" % (n // ORDERS, line[:3], got, want))
                break
        for line in checks:
            if line.split()[1:] != [".T."] * ORDERS:
                failures.append("consistency: %s" % line)
        # Seeks against the model.
        live_rows = [(i + 1, row) for i, row in enumerate(rows) if not row["del"]]
        order1 = expected(rows, 1)
        if len(seeks) != 2 * len(seek_cases):
            failures.append("seeks printed %d, want %d" % (len(seeks), 2 * len(seek_cases)))
        for n, line in enumerate(seeks):
            key, soft = seek_cases[n // 2], n % 2 == 1
            parts = line.split("|")
            found = parts[0].split()[1] == ".T."
            recno = int(parts[1])
            eof = parts[2].strip() == "E"
            # The key's length of each name is compared with the key under the collation.
            want = collate(key)
            prefix = [collate(rows[r - 1]["name"][:len(key)]) for r in order1]
            if len(key) == 3:
                # A whole key: the order of the names is the order of the keys.
                match = [r for r, p in zip(order1, prefix) if p == want]
                after = [r for r, p in zip(order1, prefix) if p >= want]
                if match:
                    ok = found and recno == match[0]
                elif soft and after:
                    ok = not found and recno == after[0] and not eof
                else:
                    ok = not found and eof
            else:
                # A shorter key: the collation compares case and accents after the letters,
                # so the names of one prefix need not stand together (an "E" may come between
                # two "e"). The seek lands where the entry before compares below the key and
                # the one it stands on does not, and finds when that one equals the key.
                def boundary(i):
                    return (i == 0 or prefix[i - 1] < want) and (i == len(order1) or prefix[i] >= want)
                pos = order1.index(recno) if recno in order1 and not eof else len(order1)
                if soft or found:
                    ok = boundary(pos) and found == (pos < len(order1) and prefix[pos] == want)
                    ok = ok and (eof == (pos == len(order1)))
                else:
                    ok = eof
                match, after = [r for r, p in zip(order1, prefix) if p == want], []
            if not ok:
                failures.append("seek %r soft=%s: %s (match %r after %r)" % (key, soft, line, match[:1], after[:1]))
    finally:
        shutil.rmtree(d, ignore_errors=True)
    if failures:
        for f in failures[:20]:
            print("FAIL:", f)
        sys.exit(1)
    print("ok: %d operations, %d walks" % (OPS, len(want_walks)))


main()
