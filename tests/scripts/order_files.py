#!/usr/bin/env python3
"""Index files under damage, crashes and sharing, through the zuleno host and KORVEL.

- Damaged files (truncated, a child pointer out of range, a child pointing at its parent, a
  loop in the leaf chain, a key length past the page, a key count past the page) are refused
  with an error naming the damage; none of them crashes the process.
- A process killed (SIGKILL) in the middle of key updates leaves the index flagged dirty: a
  shared open refuses it, an exclusive open rebuilds it, after which it passes the page check
  and holds the table's records in key order.
- Two processes changing one table and its order in shared mode (10 000 changes each) leave
  an index that passes the page check and agrees with the table.

Usage: order_files.py ZULENO
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from zuscript import check, failures, script

ZULENO = os.path.abspath(sys.argv[1])
PAGE = 1024


def run(d, name, lines, env=None):
    return subprocess.run([ZULENO, script(d, name, lines)], cwd=d, capture_output=True, text=True, env=env)


def wait_for(path, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.02)
    return False


def read_dbf_numbers(path, field_offset, width):
    raw = open(path, "rb").read()
    count = struct.unpack("<I", raw[4:8])[0]
    hl, rl = struct.unpack("<HH", raw[8:12])
    out = []
    for i in range(count):
        rec = raw[hl + i * rl: hl + (i + 1) * rl]
        out.append(float(rec[field_offset:field_offset + width].decode().strip() or 0))
    return out


def expected_walk(values):
    return sorted(range(1, len(values) + 1), key=lambda r: (values[r - 1], r))


def walk(d, name, extra_open=""):
    r = run(d, name, ['? DbUseArea(.T., , "t"%s)' % extra_open, '? OrdListAdd("tn")',
                      '? "C", OrdCheck()',
                      '? "W", (s := ""), DbEval({|| s := s + Str(RecNo(), 7)}), "|" + s',
                      '? DbCloseArea()'])
    lines = r.stdout.splitlines()
    chk = [l for l in lines if l.startswith("C ")]
    w = [l for l in lines if l.startswith("W")]
    recs = [int(x) for x in w[0].split("|", 1)[1].split()] if w else None
    return r, (chk[0].split()[1] if chk else None), recs


def header(path):
    raw = open(path, "rb").read(PAGE)
    pages, tags = struct.unpack("<I", raw[12:16])[0], struct.unpack("<I", raw[20:24])[0]
    tag_page = struct.unpack("<I", raw[64 + 16:64 + 20])[0]
    return raw, pages, tag_page, struct.unpack("<I", raw[8:12])[0]


def damaged_files(d):
    # 300 records, a deep tree (fanout 4).
    env = dict(os.environ, ZU_IDX_FANOUT="4")
    r = run(d, "make.zu", ['? DbCreate("t", {{"W", "C", 1, 0}, {"N", "N", 8, 0}})',
                           '? DbUseArea(.T., , "t")', 'cnt := 0',
                           '? AEval(ArrayNew(300), {|| cnt := cnt + 1, DbAppend(), FieldPut(2, (cnt * 37) % 101)})',
                           '? OrdCreate("tn", "TN", "N")', '? DbCloseArea()'], env=env)
    check("make", (r.returncode, r.stderr), (0, ""))
    good = open(os.path.join(d, "TN.KIX"), "rb").read()
    raw, pages, tag_page, _ = header(os.path.join(d, "TN.KIX"))
    tag = good[tag_page * PAGE: (tag_page + 1) * PAGE]
    root = struct.unpack("<I", tag[4:8])[0]
    keylen = struct.unpack("<H", tag[12:14])[0]
    rootp = good[root * PAGE:(root + 1) * PAGE]
    check("root is a branch", rootp[0], 2)
    first_child = struct.unpack("<I", rootp[16 + keylen + 4:16 + keylen + 8])[0]

    # The first leaf: follow the first children down.
    node = root
    while good[node * PAGE] == 2:
        p = good[node * PAGE:(node + 1) * PAGE]
        node = struct.unpack("<I", p[16 + keylen + 4:16 + keylen + 8])[0]
    leaf = node

    def patched(off, data):
        b = bytearray(good)
        b[off:off + len(data)] = data
        return bytes(b)

    cases = [
        ("truncated", good[:3 * PAGE], "truncated"),
        ("child out of range", patched(root * PAGE + 16 + keylen + 4, struct.pack("<I", 999999)), "out of range"),
        ("child is its parent", patched(root * PAGE + 16 + keylen + 4, struct.pack("<I", root)), "loop"),
        ("leaf chain loop", patched(leaf * PAGE + 2, struct.pack("<HII", 0, 0, leaf)), "loop"),
        ("key length past the page", patched(tag_page * PAGE + 12, struct.pack("<H", 500)), "key length past the page"),
        ("key count past the page", patched(first_child * PAGE + 2, struct.pack("<H", 0xFFFF)), "key count past the page"),
        ("not an index", b"hello" * 300, "not an index"),
    ]
    for name, data, want in cases:
        with open(os.path.join(d, "TN.KIX"), "wb") as f:
            f.write(data)
        r, chk, recs = walk(d, "bad.zu")
        if r.returncode == 0 or r.returncode < 0 or "Index file damaged" not in r.stderr or want not in r.stderr:
            failures.append("damaged file '%s': rc %d, stderr %r" % (name, r.returncode, r.stderr[-300:]))
    with open(os.path.join(d, "TN.KIX"), "wb") as f:
        f.write(good)
    r, chk, recs = walk(d, "good.zu")
    check("the sound file again", (r.returncode, chk), (0, ".T."))


def killed(d):
    for f in os.listdir(d):
        os.unlink(os.path.join(d, f))
    env = dict(os.environ, ZU_IDX_FANOUT="8")
    r = run(d, "make.zu", ['? DbCreate("t", {{"W", "C", 1, 0}, {"N", "N", 8, 0}})',
                           '? DbUseArea(.T., , "t")', 'cnt := 0',
                           '? AEval(ArrayNew(2000), {|| cnt := cnt + 1, DbAppend(), FieldPut(2, cnt)})',
                           '? OrdCreate("tn", "TN", "N")', '? DbCloseArea()'], env=env)
    check("make for the kill", (r.returncode, r.stderr), (0, ""))
    p = subprocess.Popen([ZULENO, script(d, "busy.zu", [
        'DbUseArea(.T., , "t")', 'OrdListAdd("tn")', 'cnt := 0',
        'DbGoTo(1)', 'FieldPut(2, -1)', 'MemoWrit("go.txt", "go")',
        'AEval(ArrayNew(2000), {|| AEval(ArrayNew(5000), {|| cnt := cnt + 1, DbGoTo(cnt % 2000 + 1), FieldPut(2, (cnt * 7919) % 100003)})})'])],
        cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    if not wait_for(os.path.join(d, "go.txt")):
        failures.append("the busy process did not start")
        p.kill()
        return
    time.sleep(0.5)
    p.send_signal(signal.SIGKILL)
    p.wait(timeout=30)
    check("killed", p.returncode, -signal.SIGKILL)
    _, _, _, dirty = header(os.path.join(d, "TN.KIX"))
    check("dirty flag left set", dirty, 1)
    r, chk, recs = walk(d, "shared.zu", ', , .T.')
    if r.returncode == 0 or "unfinished" not in r.stderr:
        failures.append("a shared open of the dirty index: rc %d, stderr %r" % (r.returncode, r.stderr[-300:]))
    r, chk, recs = walk(d, "excl.zu")
    check("exclusive open rebuilds", (r.returncode, chk), (0, ".T."))
    values = read_dbf_numbers(os.path.join(d, "T.DBF"), 2, 8)
    check("rebuilt order", recs, expected_walk(values))
    _, _, _, dirty = header(os.path.join(d, "TN.KIX"))
    check("clean after the rebuild", dirty, 0)


def shared(d):
    for f in os.listdir(d):
        os.unlink(os.path.join(d, f))
    r = run(d, "make.zu", ['? DbCreate("t", {{"W", "C", 1, 0}, {"N", "N", 8, 0}})',
                           '? DbUseArea(.T., , "t")', 'cnt := 0',
                           '? AEval(ArrayNew(500), {|| cnt := cnt + 1, DbAppend(), FieldPut(2, cnt)})',
                           '? OrdCreate("tn", "TN", "N")', '? DbCloseArea()'])
    check("make for sharing", (r.returncode, r.stderr), (0, ""))
    worker = ['DbUseArea(.T., , "t", , .T.)', 'OrdListAdd("tn")', 'cnt := 0',
              'AEval(ArrayNew(10000), {|| cnt := cnt + 1, '
              'IIF(cnt % 10 == 0, (DbAppend(), FieldPut(1, "%s"), FieldPut(2, cnt), DbUnlock()), '
              '(DbGoTo((cnt * 7919 + %d) % LastRec() + 1), IIF(DbRLock(RecNo()), (FieldPut(2, (cnt * 31 + %d) % 1000), DbUnlock()), NIL)))})',
              'DbCloseArea()']
    procs = []
    for w, seed in (("a", 1), ("b", 5003)):
        lines = [l.replace("%s", w).replace("%d", str(seed)) for l in worker]
        procs.append(subprocess.Popen([ZULENO, script(d, "w%s.zu" % w, lines)], cwd=d,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
    for q in procs:
        _, err = q.communicate(timeout=600)
        check("worker", (q.returncode, err[-300:]), (0, ""))
    r, chk, recs = walk(d, "final.zu")
    check("shared: page check", (r.returncode, chk), (0, ".T."))
    values = read_dbf_numbers(os.path.join(d, "T.DBF"), 2, 8)
    check("shared: records", len(values), 500 + 2 * 1000)
    check("shared: order", recs, expected_walk(values))


def main():
    d = tempfile.mkdtemp(prefix="zuidxf")
    try:
        damaged_files(d)
        killed(d)
        shared(d)
    finally:
        shutil.rmtree(d, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else "%d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
