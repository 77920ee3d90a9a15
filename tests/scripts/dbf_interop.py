#!/usr/bin/env python3
"""Tables exchanged with the DBF software of Debian, both ways.

The runtime (through the zuleno host) writes a table with names, numbers with decimals,
dates (an empty one too), logicals, memos of several blocks, a deleted record and accented
CP1252 text; python3-dbf, python3-dbfread, dbview and shapelib's dbfdump read it back.
python3-dbf writes dBase III, FoxPro and Visual FoxPro tables, shapelib's dbfcreate/dbfadd a
plain one, and the runtime reads them; every value must be the one written. A tool that is
not installed is skipped with a message (the set-up installs them where it can).

Usage: dbf_interop.py ZULENO
"""
import os
import shutil
import subprocess
import sys
import tempfile

from zuscript import check, failures

ZULENO = os.path.abspath(sys.argv[1])
FS, RS = "\x1e", "\x1f"   # field and record separators of the runtime's dump
skipped = []


def run_zuleno(lines, cwd):
    path = os.path.join(cwd, "script.zu")
    with open(path, "w", encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")
    r = subprocess.run([ZULENO, path], cwd=cwd, capture_output=True)
    if r.returncode != 0:
        failures.append("zuleno failed (%d): %s %s" % (r.returncode, r.stdout[-500:], r.stderr[-500:]))
    return r


# One record as the runtime writes it and as the others must read it back.
MEMO_LONG = ("line one\r\n" + "0123456789" * 180 + "\r\nend")  # several 512-byte blocks
PY_MEMO = "x" * 700 + "\r\n" + "y" * 900
ROWS = [
    # name, amount, date (y, m, d) or None, logical, memo, deleted
    ("Caf\xe9 cr\xe8me", 1234.56, (2024, 2, 29), True, MEMO_LONG, False),
    ("Bob", -7.25, None, False, "short memo", True),
    ("Zo\xeb", 0.0, (1999, 12, 31), True, "", False),
]


def zu_string(s):
    if s == MEMO_LONG:
        return '"line one" + Chr(13) + Chr(10) + Replicate("0123456789", 180) + Chr(13) + Chr(10) + "end"'
    if s == PY_MEMO:
        return 'Replicate("x", 700) + Chr(13) + Chr(10) + Replicate("y", 900)'
    return zu_plain(s)


def zu_plain(s):
    # A text of the language: Chr() for every byte outside plain printable ASCII.
    parts, plain = [], ""
    for ch in s:
        o = ord(ch)
        if 32 <= o < 127 and ch != '"':
            plain += ch
        else:
            if plain:
                parts.append('"%s"' % plain)
                plain = ""
            parts.append("Chr(%d)" % o)
    if plain or not parts:
        parts.append('"%s"' % plain)
    return " + ".join(parts)


def write_with_runtime(d):
    lines = ['? DbCreate("made", {{"NAME", "C", 20, 0}, {"AMOUNT", "N", 10, 2}, '
             '{"BORN", "D", 8, 0}, {"OK", "L", 1, 0}, {"NOTES", "M", 10, 0}}, "ZULEDBF")',
             '? DbUseArea(.T., "ZULEDBF", "made")']
    for name, amount, date, ok, memo, deleted in ROWS:
        born = 'SToD("%04d%02d%02d")' % date if date else 'SToD("")'
        lines.append("? DbAppend(), FieldPut(1, %s), FieldPut(2, %r), FieldPut(3, %s), "
                     "FieldPut(4, %s), FieldPut(5, %s)%s" %
                     (zu_string(name), amount, born, ".T." if ok else ".F.", zu_string(memo),
                      ", DbDelete()" if deleted else ""))
    lines.append("? DbCloseArea()")
    run_zuleno(lines, d)


def read_with_runtime(d, table, fields):
    """Each record as a list of texts: the fields (numbers with 4 decimals, dates as DToS,
    logicals as T/F, memos whole), then '*' or ' ' for the deletion flag."""
    exprs = []
    for kind in fields:
        i = len(exprs) + 1
        if kind == "C":
            exprs.append("Trim(FieldGet(%d))" % i)
        elif kind == "N":
            exprs.append("LTrim(Str(FieldGet(%d), 20, 4))" % i)
        elif kind == "D":
            exprs.append("DToS(FieldGet(%d))" % i)
        elif kind == "L":
            exprs.append('IIF(FieldGet(%d), "T", "F")' % i)
        else:
            exprs.append("FieldGet(%d)" % i)
    body = ' + Chr(30) + '.join(exprs)
    lines = ['DbUseArea(.T., "ZULEDBF", "%s")' % table,
             'x := ""',
             'DbEval({|| x := x + %s + Chr(30) + IIF(Deleted(), "*", " ") + Chr(31)})' % body,
             'MemoWrit("dump.txt", x)']
    run_zuleno(lines, d)
    path = os.path.join(d, "dump.txt")
    if not os.path.exists(path):
        failures.append("%s: the runtime wrote no dump" % table)
        return []
    text = open(path, "rb").read().decode("cp1252")
    return [r.split(FS) for r in text.split(RS) if r]


def expected_text(rows):
    out = []
    for name, amount, date, ok, memo, deleted in rows:
        out.append([name, "%.4f" % amount, "%04d%02d%02d" % date if date else "        ",
                    "T" if ok else "F", memo, "*" if deleted else " "])
    return out


def runtime_to_others(d):
    write_with_runtime(d)
    table = os.path.join(d, "MADE.DBF")
    if not os.path.exists(table):
        failures.append("the runtime made no table")
        return
    raw = open(table, "rb").read()
    check("version byte", raw[0], 0x83)
    nrec = int.from_bytes(raw[4:8], "little")
    check("record count", nrec, len(ROWS))
    hl, rl = int.from_bytes(raw[8:10], "little"), int.from_bytes(raw[10:12], "little")
    check("file length", len(raw), hl + nrec * rl + 1)
    check("end-of-file byte", raw[-1], 0x1A)
    # The runtime reads its own table back.
    check("runtime reads its own", [r[:4] + r[5:] for r in read_with_runtime(d, "made", "CNDLM")],
          [r[:4] + r[5:] for r in expected_text(ROWS)])
    check("runtime memos", [r[4] for r in read_with_runtime(d, "made", "CNDLM")],
          [r[4] for r in ROWS])
    try:
        import dbfread
        t = dbfread.DBF(table, encoding="cp1252", char_decode_errors="strict", load=True)
        # dbfread reads a memo field without a block as None.
        got = [(r["NAME"], float(r["AMOUNT"]), r["BORN"], r["OK"], r["NOTES"] or "") for r in t.records]
        got += [(r["NAME"], float(r["AMOUNT"]), r["BORN"], r["OK"], r["NOTES"] or "") for r in t.deleted]
        import datetime
        want = [(n, a, datetime.date(*dt) if dt else None, ok, m) for n, a, dt, ok, m, dl in ROWS if not dl]
        want += [(n, a, datetime.date(*dt) if dt else None, ok, m) for n, a, dt, ok, m, dl in ROWS if dl]
        check("dbfread", got, want)
    except ImportError:
        skipped.append("python3-dbfread")
    try:
        import dbf
        t = dbf.Table(table, codepage="cp1252")
        t.open(dbf.READ_ONLY)
        got = []
        for r in t:
            born = r.born
            got.append((r.name.rstrip(), float(r.amount), (born.year, born.month, born.day) if born else None,
                        bool(r.ok), r.notes, dbf.is_deleted(r)))
        t.close()
        want = [(n, a, dt, ok, m, dl) for n, a, dt, ok, m, dl in ROWS]
        check("python3-dbf", got, want)
    except ImportError:
        skipped.append("python3-dbf")
    if shutil.which("dbview"):
        r = subprocess.run(["dbview", "-b", "-t", table], capture_output=True)
        out = r.stdout.decode("cp1252", "replace")
        check("dbview status", r.returncode, 0)
        for name in ("Caf\xe9 cr\xe8me", "Zo\xeb"):  # dbview leaves deleted records out
            check("dbview shows %s" % name, name in out, True)
    else:
        skipped.append("dbview")
    if shutil.which("dbfdump"):
        r = subprocess.run(["dbfdump", table], capture_output=True)
        out = r.stdout.decode("cp1252", "replace")
        check("dbfdump status", r.returncode, 0)
        check("dbfdump amount", "1234.56" in out and "-7.25" in out, True)
    else:
        skipped.append("shapelib")


def others_to_runtime(d):
    try:
        import dbf
    except ImportError:
        skipped.append("python3-dbf")
        return
    # An unknown logical (None, stored as "?") reads as FALSE, as the language reads it.
    rows = [("Caf\xe9", 12.5, (2024, 2, 29), True, PY_MEMO, False),
            ("Bob", -3.25, None, False, "", True),
            ("Na\xefve", 99999.99, (1901, 1, 1), True, "one line", False),
            ("Unknown", 0.5, None, None, "", False)]
    for kind in ("db3", "fp", "vfp"):
        name = "py_%s" % kind
        t = dbf.Table(os.path.join(d, name + ".dbf"), "name C(12); amount N(10,2); born D; ok L; notes M",
                      dbf_type=kind, codepage="cp1252")
        t.open(dbf.READ_WRITE)
        for n, a, dt, ok, m, dl in rows:
            t.append((n, a, dbf.Date(*dt) if dt else None, ok, m))
            if dl:
                dbf.delete(t[-1])
        t.close()
        check("python3-dbf %s read by the runtime" % kind, read_with_runtime(d, name, "CNDLM"),
              expected_text(rows))
    # A table in an OEM code page (850): its text reads as the runtime's ANSI text.
    t = dbf.Table(os.path.join(d, "py_oem.dbf"), "name C(12); n N(5,0)", dbf_type="db3", codepage="cp850")
    t.open(dbf.READ_WRITE)
    t.append(("Gr\xfc\xdfe \xe9t\xe9", 1))
    t.close()
    check("OEM code page byte", open(os.path.join(d, "py_oem.dbf"), "rb").read()[29], 0x02)
    check("OEM table read by the runtime", read_with_runtime(d, "py_oem", "CN"),
          [["Gr\xfc\xdfe \xe9t\xe9", "1.0000", " "]])
    # Visual FoxPro's own field types.
    t = dbf.Table(os.path.join(d, "py_vfp2.dbf"), "cnt I; price Y; ratio B; stamp T", dbf_type="vfp")
    t.open(dbf.READ_WRITE)
    t.append((7, 1.2345, 0.5, dbf.DateTime(2024, 2, 29, 13, 14, 15)))
    t.append((-1, -20.5, -2.25, None))
    t.close()
    got = read_with_runtime(d, "py_vfp2", "NNNC")
    check("visual foxpro fields", got, [["7.0000", "1.2345", "0.5000", "20240229131415", " "],
                                        ["-1.0000", "-20.5000", "-2.2500", "", " "]])
    libreoffice(d)
    if shutil.which("dbfcreate") and shutil.which("dbfadd"):
        base = os.path.join(d, "shp")
        subprocess.run(["dbfcreate", base, "-s", "NAME", "10", "-n", "AMOUNT", "10", "2"], check=True)
        subprocess.run(["dbfadd", base + ".dbf", "Ann", "12.25"], check=True)
        subprocess.run(["dbfadd", base + ".dbf", "Ben", "-0.5"], check=True)
        check("shapelib table read by the runtime", read_with_runtime(d, "shp", "CN"),
              [["Ann", "12.2500", " "], ["Ben", "-0.5000", " "]])
    else:
        skipped.append("shapelib")


def libreoffice(d):
    """LibreOffice converts the runtime's table to CSV and a CSV of its own to a table that the
    runtime reads; it is large, so the set-up does not install it and this part runs only
    where it is present."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        skipped.append("LibreOffice")
        return
    table = os.path.join(d, "MADE.DBF")
    out = os.path.join(d, "lo")
    os.makedirs(out, exist_ok=True)
    r = subprocess.run([soffice, "--headless", "--convert-to", "csv", "--outdir", out, table],
                       capture_output=True, timeout=120)
    csv_path = os.path.join(out, "MADE.csv")
    if r.returncode != 0 or not os.path.exists(csv_path):
        failures.append("LibreOffice could not convert the runtime's table: %r" % r.stderr[-300:])
        return
    text = open(csv_path, "rb").read().decode("utf-8", "replace")
    for name in ("Bob", "Zo\xeb"):
        check("LibreOffice shows %s" % name, name in text, True)
    src = os.path.join(out, "lo.csv")
    with open(src, "w", encoding="utf-8") as f:
        f.write("NAME,AMOUNT\nAnn,12.25\nBen,-0.5\n")
    r = subprocess.run([soffice, "--headless", "--convert-to", "dbf", "--outdir", out, src],
                       capture_output=True, timeout=120)
    if r.returncode != 0 or not os.path.exists(os.path.join(out, "lo.dbf")):
        failures.append("LibreOffice could not write a table: %r" % r.stderr[-300:])
        return
    got = read_with_runtime(out, "lo", "CN")
    check("LibreOffice table read by the runtime", [g[0] for g in got], ["Ann", "Ben"])


def main():
    d = tempfile.mkdtemp(prefix="zudbf")
    try:
        runtime_to_others(d)
        others_to_runtime(d)
    finally:
        shutil.rmtree(d, ignore_errors=True)
    for s in sorted(set(skipped)):
        print("skipped: %s is not installed" % s)
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else "%d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
