#!/usr/bin/env python3
"""Two processes on one table in shared mode.

- A record lock held by a Python peer (a POSIX lock on the record's lock byte) makes the
  runtime's DbRLock answer FALSE; the runtime's lock is seen by the peer.
- Two zuleno processes append 10 000 records each at the same time: the table ends with
  20 000 records, each process's numbers once each, and a header that agrees with the file.
- A change committed by one process is seen by the other once it locks the record, although
  it had read (and cached) the record before.
The processes wait for each other through marker files, not through time.

Usage: dbf_shared.py ZULENO
"""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from zuscript import check, failures, script

ZULENO = os.path.abspath(sys.argv[1])
LOCK_BASE = 1000000000


def run(d, name, lines, **kw):
    return subprocess.run([ZULENO, script(d, name, lines)], cwd=d, capture_output=True, **kw)


def wait_for(path, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.02)
    return False


def main():
    d = tempfile.mkdtemp(prefix="zushared")
    try:
        r = run(d, "make.zu", ['? DbCreate("t", {{"WHO", "C", 1, 0}, {"N", "N", 8, 0}}, "ZULEDBF")',
                               '? DbUseArea(.T., "ZULEDBF", "t", "T", .T.)',
                               '? DbAppend(), FieldPut(1, "x"), FieldPut(2, 1), DbCommit(), DbUnlock()'])
        check("create", r.returncode, 0)
        table = os.path.join(d, "T.DBF")

        # A peer holds record 1: the runtime cannot lock it, but can lock record 2... of which
        # there is none; it then locks record 1 once the peer lets go.
        with open(table, "r+b") as f:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, LOCK_BASE + 1)
            r = run(d, "lock1.zu", ['DbUseArea(.T., "ZULEDBF", "t", "T", .T.)',
                                    'MemoWrit("lock1.txt", IIF(DbRLock(1), "T", "F"))'])
            check("lock held by the peer", open(os.path.join(d, "lock1.txt")).read(), "F")
        r = run(d, "lock2.zu", ['DbUseArea(.T., "ZULEDBF", "t", "T", .T.)',
                                'MemoWrit("lock2.txt", IIF(DbRLock(1), "T", "F"))'])
        check("lock free again", open(os.path.join(d, "lock2.txt")).read(), "T")
        # The runtime holds record 1 for about two seconds; the peer cannot take it meanwhile.
        p = subprocess.Popen([ZULENO, script(d, "hold.zu", [
            'DbUseArea(.T., "ZULEDBF", "t", "T", .T.)',
            'MemoWrit("held.txt", IIF(DbRLock(1), "T", "F"))',
            'AEval(ArrayNew(4000), {|| IIF(File("release.txt"), NIL, Tone(0, 1))})'])], cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait_for(os.path.join(d, "held.txt")):
            with open(table, "r+b") as f:
                try:
                    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, LOCK_BASE + 1)
                    failures.append("the peer took a record the runtime holds")
                except OSError:
                    pass
        else:
            failures.append("the holding process did not start")
        open(os.path.join(d, "release.txt"), "w").close()
        p.wait(timeout=300)

        # Two appenders at once.
        appender = ['DbUseArea(.T., "ZULEDBF", "t", "T", .T.)',
                    'cnt := 0',
                    'AEval(ArrayNew(10000), {|| cnt := cnt + 1, DbAppend(), FieldPut(1, "%s"), FieldPut(2, cnt), DbUnlock()})',
                    'DbCloseArea()']
        procs = [subprocess.Popen([ZULENO, script(d, "app%s.zu" % w, [l.replace("%s", w) for l in appender])],
                                  cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for w in "ab"]
        for q in procs:
            _, err = q.communicate(timeout=300)
            check("appender status", (q.returncode, err[-300:]), (0, b""))
        raw = open(table, "rb").read()
        count = struct.unpack("<I", raw[4:8])[0]
        hl, rl = struct.unpack("<HH", raw[8:12])
        check("records after both appenders", count, 20001)
        check("file length agrees with the header", len(raw), hl + count * rl + 1)
        seen = {"a": [], "b": []}
        for i in range(1, count):
            rec = raw[hl + i * rl: hl + (i + 1) * rl]
            who = rec[1:2].decode()
            if who in seen:
                seen[who].append(int(rec[2:10]))
        for w in "ab":
            check("numbers of appender %s" % w, sorted(seen[w]), list(range(1, 10001)))

        # A committed change is seen after the lock.
        b = subprocess.Popen([ZULENO, script(d, "reader.zu", [
            'DbUseArea(.T., "ZULEDBF", "t", "T", .T.)',
            'DbGoto(1)',
            'MemoWrit("before.txt", Str(FieldGet(2)))',
            'AEval(ArrayNew(4000), {|| IIF(File("go.txt"), NIL, Tone(0, 1))})',
            'DbRLock(1)',
            'MemoWrit("after.txt", Str(FieldGet(2)))'])], cwd=d, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        if wait_for(os.path.join(d, "before.txt")):
            r = run(d, "writer.zu", ['DbUseArea(.T., "ZULEDBF", "t", "T", .T.)', 'DbGoto(1)',
                                     'DbRLock(1)', 'FieldPut(2, 4242)', 'DbCommit()', 'DbUnlock()'])
            check("writer", r.returncode, 0)
        open(os.path.join(d, "go.txt"), "w").close()
        b.wait(timeout=300)
        check("value before", open(os.path.join(d, "before.txt")).read().strip(), "1")
        check("value after the lock", open(os.path.join(d, "after.txt")).read().strip(), "4242")
    finally:
        shutil.rmtree(d, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else "%d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
