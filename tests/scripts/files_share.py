#!/usr/bin/env python3
"""A second process for the file-sharing tests, written apart from the runtime.

It speaks the runtime's sharing convention with open-file-description locks: an opener
announces itself with shared locks on single bytes of a lock area at 2**62 (reader, writer,
deny-read, deny-write), and byte-range locks of data are ordinary description locks.

Commands (one per run):
  hold PATH ACCESS SHARE   open PATH and announce an opener with ACCESS (r, w, rw) and
                           SHARE (none, read, write, both); print "ready", wait for a line
                           (or end of input) on stdin, exit
  probe PATH               print "held" followed by the indexes of the announce bytes that
                           another description holds
  lock PATH OFFSET LENGTH  take an exclusive lock on the range; print "ready" (or
                           "conflict"), wait for stdin, exit
  trylock PATH OFFSET LENGTH
                           print "conflict" when an exclusive lock on the range is refused,
                           else "free"
"""
import fcntl
import os
import struct
import sys

SHARE_BASE = 1 << 62
READER, WRITER, DENY_READ, DENY_WRITE = range(4)


def flock(ltype, start, length):
    # struct flock of this (64-bit or 32-bit LFS) process: short, short, off_t, off_t, pid_t.
    return struct.pack("hhqqi4x", ltype, os.SEEK_SET, start, length, 0)


def setlk(fd, ltype, start, length):
    try:
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, flock(ltype, start, length))
        return True
    except OSError:
        return False


def held(fd, start, length):
    out = fcntl.fcntl(fd, fcntl.F_OFD_GETLK, flock(fcntl.F_WRLCK, start, length))
    return struct.unpack("hhqqi4x", out)[0] != fcntl.F_UNLCK


def wait_for_parent():
    print("ready", flush=True)
    sys.stdin.readline()


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "hold":
        access, share = sys.argv[3], sys.argv[4]
        fd = os.open(path, os.O_RDWR)
        own = []
        if "r" in access:
            own.append(READER)
        if "w" in access:
            own.append(WRITER)
        if share in ("none", "write"):
            own.append(DENY_READ)
        if share in ("none", "read"):
            own.append(DENY_WRITE)
        for b in own:
            if not setlk(fd, fcntl.F_RDLCK, SHARE_BASE + b, 1):
                print("failed", flush=True)
                return 1
        wait_for_parent()
        os.close(fd)
    elif cmd == "probe":
        fd = os.open(path, os.O_RDONLY)
        found = [str(b) for b in range(4) if held(fd, SHARE_BASE + b, 1)]
        print(" ".join(["held"] + found), flush=True)
        os.close(fd)
    elif cmd == "lock":
        fd = os.open(path, os.O_RDWR)
        if not setlk(fd, fcntl.F_WRLCK, int(sys.argv[3]), int(sys.argv[4])):
            print("conflict", flush=True)
            return 0
        wait_for_parent()
        os.close(fd)
    elif cmd == "trylock":
        fd = os.open(path, os.O_RDWR)
        ok = setlk(fd, fcntl.F_WRLCK, int(sys.argv[3]), int(sys.argv[4]))
        print("free" if ok else "conflict", flush=True)
        os.close(fd)
    else:
        print("unknown command", cmd, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
