#!/usr/bin/env python3
"""The QUILLO chain through the zuleno host: memos in the .FPT form both ways with
python3-dbf, and order bags (several tags in the table's own bag, opened with the table;
a tag destroyed leaves the others).

Usage: order_quillo.py ZULENO
"""
import os
import shutil
import subprocess
import sys
import tempfile

import dbf

from zuscript import check, failures, script

ZULENO = os.path.abspath(sys.argv[1])
LONG = "a memo text long enough to take more than one block of sixty-four bytes, and then some"


def run(d, lines):
    r = subprocess.run([ZULENO, script(d, "run.zu", lines)], cwd=d, capture_output=True, text=True)
    if r.returncode != 0:
        failures.append("zuleno: %s" % r.stderr[-400:])
    return [l for l in r.stdout.splitlines()]


def main():
    d = tempfile.mkdtemp(prefix="zuquillo")
    try:
        # Written here, read by python3-dbf.
        run(d, ['? DbCreate("m", {{"NAME", "C", 8, 0}, {"N", "N", 5, 0}, {"NOTES", "M", 10, 0}}, "QUILLO")',
                '? DbUseArea(.T., "QUILLO", "m")',
                '? DbAppend(), FieldPut(1, "carol"), FieldPut(2, 3), FieldPut(3, "%s")' % LONG,
                '? DbAppend(), FieldPut(1, "alice"), FieldPut(2, 1), FieldPut(3, "short")',
                '? DbAppend(), FieldPut(1, "bob"), FieldPut(2, 2)',
                '? OrdCreate(, "BYNAME", "NAME")', '? OrdCreate(, "BYN", "N")', '? DbCloseArea()'])
        check("files", sorted(f for f in os.listdir(d) if f != "run.zu"), ["M.DBF", "M.FPT", "M.QIX"])
        check("version byte", open(os.path.join(d, "M.DBF"), "rb").read(1), b"\xf5")
        t = dbf.Table(os.path.join(d, "M.DBF"))
        t.open()
        check("python3-dbf reads the memos", [(r.name.strip(), r.notes.strip()) for r in t],
              [("carol", LONG), ("alice", "short"), ("bob", "")])
        t.close()
        # The bag is opened with the table; both tags are there and kept.
        out = run(d, ['? DbUseArea(.T., "QUILLO", "m")',
                      '? "T", OrdName(1), OrdName(2), OrdBagExt()',
                      '? "W", OrdSetFocus("BYNAME"), (s := ""), DbEval({|| s := s + Str(RecNo(), 3)}), "|" + s',
                      '? DbSeek("bob"), Found(), RecNo()',
                      '? "K", OrdCheck(1), OrdCheck(2)',
                      '? OrdDestroy("BYN")',
                      '? "D", OrdName(1), Empty(OrdName(2))',
                      '? DbCloseArea()'])
        lines = {l.split()[0]: l for l in out if l and l.split()[0] in ("T", "W", "K", "D")}
        check("tags", lines.get("T", "").split()[1:], ["BYNAME", "BYN", ".QIX"])
        check("walk by name", lines.get("W", "").split("|")[-1].split(), ["2", "3", "1"])
        check("page check", lines.get("K", "").split()[1:], [".T.", ".T."])
        check("after destroy", lines.get("D", "").split()[1:], ["BYNAME", ".T."])
        # Written by python3-dbf, read here.
        t = dbf.Table(os.path.join(d, "p.dbf"), "NAME C(8); NOTES M", dbf_type="vfp")
        t.open(dbf.READ_WRITE)
        t.append(("zed", LONG))
        t.append(("amy", "hello"))
        t.close()
        out = run(d, ['? DbUseArea(.T., "QUILLO", "p")',
                      '? OrdCreate(, "P", "NAME")',
                      '? "R", DbGoTop(), FieldGet(1), Len(FieldGet(2)), DbSkip(), FieldGet(1), FieldGet(2)'])
        r = [l for l in out if l.startswith("R ")]
        check("python3-dbf's memos read in order", r[0].split()[1:] if r else None,
              [".T.", "amy", "5", ".T.", "zed"] + LONG.split())
    finally:
        shutil.rmtree(d, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else "%d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
