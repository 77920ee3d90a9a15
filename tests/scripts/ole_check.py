#!/usr/bin/env python3
"""Compound files between the runtime and independent tools.

1. The runtime writes its sample file (ole_tool write); Python's olefile reads it and
   finds every storage, stream, class identifier and state bit, with identical bytes.
2. A small writer of our own here, laid out unlike the runtime's (tables first, sibling
   trees as chains, version 3 and version 4 sectors), writes files; olefile and the
   runtime (ole_tool dump) must list them identically.
3. When LibreOffice is installed, a .doc it saves is listed identically by both; otherwise
   that step is skipped with a message.

Usage: ole_check.py OLE_TOOL. Exit status 77 (skipped) when olefile is missing.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid

try:
    import olefile
except ImportError:
    print("ole_check: python3-olefile is not installed (scripts/setup.d/ole.sh); skipped")
    sys.exit(77)

TOOL = sys.argv[1]
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def content(n, seed):
    return bytes((j * 31 + seed * 7) & 0xFF for j in range(n))


def clsid_text(raw):
    if raw == bytes(16):
        return ""
    return str(uuid.UUID(bytes_le=bytes(raw))).upper()


def olefile_listing(path):
    """The ole_tool dump format, from olefile."""
    ole = olefile.OleFileIO(path)
    lines = ["/\troot\t%s\t%d\t0\t" % (ole.root.clsid, ole.root.dwUserFlags)]
    for parts in ole.listdir(streams=True, storages=True):
        name = "/".join(parts)
        entry = ole.direntries[ole._find(parts)]
        if entry.entry_type == olefile.STGTY_STREAM:
            data = ole.openstream(parts).read()
            lines.append("%s\tstream\t%s\t%d\t%d\t%s" % (name, entry.clsid, entry.dwUserFlags,
                                                         len(data), data.hex()))
        else:
            lines.append("%s\tstorage\t%s\t%d\t0\t" % (name, entry.clsid, entry.dwUserFlags))
    ole.close()
    return sorted(lines)


def runtime_listing(path):
    r = subprocess.run([TOOL, "dump", path], capture_output=True, timeout=60)
    if r.returncode != 0:
        return ["<ole_tool failed: %s>" % r.stderr.decode(errors="replace").strip()]
    return sorted(r.stdout.decode("utf-8").splitlines())


def compare(path, what):
    a, b = olefile_listing(path), runtime_listing(path)
    check(a == b, "%s: olefile and the runtime differ:\n  olefile %s\n  runtime %s" %
          (what, set(a) - set(b), set(b) - set(a)))


# --- 1. the runtime's file read by olefile -----------------------------------------------

ROOT_CLASS = "7A756C65-6E6F-4F4C-8000-000000000001"
FOLDER_CLASS = "01020304-0506-0708-090A-0B0C0D0E0F10"
EXPECTED = {
    ("Small",): content(100, 1),
    ("Boundary",): content(4096, 2),
    ("Large",): content(10000, 3),
    ("Empty",): b"",
    ("Café 日",): content(10, 5),
    ("Folder", "Inner"): content(5000, 6),
    ("Folder", "Deeper", "Leaf"): content(1, 7),
}


def check_runtime_file(tmp):
    path = os.path.join(tmp, "runtime.stg")
    r = subprocess.run([TOOL, "write", path], capture_output=True, timeout=60)
    check(r.returncode == 0, "ole_tool write: %s" % r.stderr)
    check(olefile.isOleFile(path), "olefile takes the runtime's file for a compound file")
    ole = olefile.OleFileIO(path)
    streams = {tuple(p) for p in ole.listdir(streams=True, storages=False)}
    check(streams == set(EXPECTED), "streams: %s" % streams)
    for parts, data in EXPECTED.items():
        got = ole.openstream(list(parts)).read()
        check(got == data, "bytes of %s" % "/".join(parts))
        check(ole.get_size(list(parts)) == len(data), "size of %s" % "/".join(parts))
    storages = {tuple(p) for p in ole.listdir(streams=False, storages=True)}
    check(storages == {("Folder",), ("Folder", "Deeper")}, "storages: %s" % storages)
    check(ole.root.clsid == ROOT_CLASS, "root class %s" % ole.root.clsid)
    check(ole.getclsid("Folder") == FOLDER_CLASS, "Folder class %s" % ole.getclsid("Folder"))
    check(ole.direntries[ole._find(["Folder"])].dwUserFlags == 5, "Folder state bits")
    ole.close()
    compare(path, "runtime's file")


# --- 2. files of another writer read by the runtime ---------------------------------------

ENDOFCHAIN, FREESECT, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF


def name_key(name):
    return (len(name), name.upper())


class Node:
    def __init__(self, name, data=None, clsid=bytes(16), state=0, kids=()):
        self.name, self.data, self.clsid, self.state = name, data, clsid, state
        self.kids = list(kids)


def write_file(path, root, version):
    ss = 512 if version == 3 else 4096
    per = ss // 4
    entries = [root]

    def flatten(n):
        n.kids.sort(key=lambda k: name_key(k.name))
        for k in n.kids:
            k.id = len(entries)
            entries.append(k)
        for k in n.kids:
            if k.data is None:
                flatten(k)
    root.id = 0
    flatten(root)

    mini, minifat = bytearray(), []
    big = []
    for e in entries[1:]:
        e.start, e.size = ENDOFCHAIN, 0
        if e.data is None:
            e.start = 0
            continue
        e.size = len(e.data)
        if not e.data:
            continue
        if len(e.data) < 4096:
            e.start = len(minifat)
            count = (len(e.data) + 63) // 64
            minifat += [e.start + i + 1 for i in range(count - 1)] + [ENDOFCHAIN]
            mini += e.data + bytes(count * 64 - len(e.data))
        else:
            big.append(e)

    def sectors(n):
        return (n + ss - 1) // ss
    dir_bytes = 128 * len(entries)
    parts = [("dir", sectors(dir_bytes)), ("minifat", sectors(4 * len(minifat))),
             ("mini", sectors(len(mini)))] + [(e, sectors(len(e.data))) for e in big]
    rest = sum(n for _, n in parts)
    nfat = 1
    while nfat * per < nfat + rest:
        nfat += 1
    assert nfat <= 109
    fat = [FATSECT] * nfat
    starts = {}
    for key, n in parts:
        starts[id(key)] = len(fat) if n else ENDOFCHAIN
        fat += [len(fat) + i + 1 for i in range(n - 1)] + ([ENDOFCHAIN] if n else [])
    fat += [FREESECT] * (nfat * per - len(fat))
    for e in big:
        e.start = starts[id(e)]
    root.start = starts[id("mini")] if mini else ENDOFCHAIN
    root.size = len(mini)

    def entry(e, kind):
        name = (e.name if e is not root else "Root Entry").encode("utf-16-le")
        child = e.kids[0].id if e.data is None and e.kids else NOSTREAM
        right = NOSTREAM
        return (name + bytes(64 - len(name)) +
                struct.pack("<HBBIII", len(name) + 2, kind, 1, NOSTREAM, e.right, child) +
                e.clsid + struct.pack("<IQQIQ", e.state, 0, 0, e.start, e.size))
    # Each storage's children as a chain of right siblings: a valid search tree.
    for e in entries:
        e.right = NOSTREAM
    for e in entries:
        if e.data is None:
            for a, b in zip(e.kids, e.kids[1:]):
                a.right = b.id
    body = bytearray()
    body += b"".join(struct.pack("<I", x) for x in fat)
    dir_data = b"".join(entry(e, 5 if e is root else (1 if e.data is None else 2)) for e in entries)
    for key, data in [("dir", dir_data), ("minifat", b"".join(struct.pack("<I", x) for x in minifat)),
                      ("mini", bytes(mini))] + [(e, e.data) for e in big]:
        if data:
            body += data + bytes(sectors(len(data)) * ss - len(data))
    difat = list(range(nfat)) + [FREESECT] * (109 - nfat)
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16) +
              struct.pack("<HHHHH6xIIIIIIIII", 0x3E, version, 0xFFFE, 9 if version == 3 else 12, 6,
                          sectors(dir_bytes) if version == 4 else 0, nfat,
                          starts[id("dir")], 0, 4096,
                          starts[id("minifat")] if minifat else ENDOFCHAIN,
                          sectors(4 * len(minifat)), ENDOFCHAIN, 0) +
              b"".join(struct.pack("<I", x) for x in difat))
    header += bytes(ss - len(header))
    with open(path, "wb") as f:
        f.write(header + body)


def sample_tree():
    return Node("", clsid=uuid.UUID("11223344-5566-7788-99AA-BBCCDDEEFF00").bytes_le, kids=[
        Node("WordDocumentLike", content(7000, 11)),
        Node("\x01CompObj", content(90, 12)),
        Node("\x05SummaryInformation", content(4095, 13)),
        Node("zero", b""),
        Node("ObjectPool", state=3, clsid=uuid.UUID(FOLDER_CLASS).bytes_le, kids=[
            Node("_1234", kids=[Node("\x01Ole", content(20, 14)),
                                Node("CONTENTS", content(12000, 15))]),
        ]),
    ] + [Node("s%02d" % i, content(i * 13, 20 + i)) for i in range(40)])


def check_other_writer(tmp):
    for version in (3, 4):
        path = os.path.join(tmp, "python_v%d.stg" % version)
        write_file(path, sample_tree(), version)
        check(olefile.isOleFile(path), "olefile reads our Python writer's version %d" % version)
        compare(path, "Python writer, version %d" % version)
        lines = runtime_listing(path)
        check(any(l.startswith("ObjectPool/_1234/CONTENTS\tstream\t\t0\t12000\t" + content(12000, 15).hex())
                  for l in lines), "the runtime reads the nested stream of version %d" % version)


def check_libreoffice(tmp):
    office = shutil.which("soffice") or shutil.which("libreoffice")
    if not office:
        print("ole_check: LibreOffice is not installed; the .doc check is skipped")
        return
    src = os.path.join(tmp, "note.txt")
    with open(src, "w") as f:
        f.write("A short note.\n")
    r = subprocess.run([office, "--headless", "--convert-to", "doc", "--outdir", tmp, src],
                       capture_output=True, timeout=180)
    doc = os.path.join(tmp, "note.doc")
    if r.returncode != 0 or not os.path.exists(doc):
        print("ole_check: LibreOffice could not save a .doc here; the .doc check is skipped")
        return
    compare(doc, "LibreOffice .doc")


def main():
    tmp = tempfile.mkdtemp(prefix="zu_ole_check_")
    try:
        check_runtime_file(tmp)
        check_other_writer(tmp)
        check_libreoffice(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if FAILURES:
        print("%d failures" % len(FAILURES))
        return 1
    print("ole_check: all compound-file checks passed")
    return 0


sys.exit(main())
