#!/usr/bin/env python3
"""Runs the zuleno host from a copy of the runtime's directory that lacks ZULENATN.DLL.

The runtime must start on its built-in nation table: the version text is the built-in
one, the texts of error codes and messages are empty, SetNatDLL of the missing default
library fails, and collation, case mapping and the code pages still work.

Usage: nation_nolib.py ZULENO LIBZULERUNT
"""
import os
import shutil
import subprocess
import sys
import tempfile

SCRIPT = r'''? NVersion()
? "[" + ErrString(2) + "]", "[" + DosErrString(2) + "]"
? GetNatDLL(), SetNatDLL("ZULENATN.DLL"), GetNatDLL()
? CompString("abc", "ab"), CompString("ab", "abc")
? Upper("abc" + Chr(233)) == "ABC" + Chr(201), Lower("ABC") == "abc"
? Asc(Ansi2Oem(Chr(233))), Asc(Oem2Ansi(Chr(130)))
? Descend(Descend("Zuleno")) == "Zuleno", Descend(5)
'''

EXPECTED = '''US ASCII (Internal)
[] []
ZULENATN.DLL .F. ZULENATN.DLL
         0         -1
.T. .T.
       130        233
.T.         -5
'''


def main():
    zuleno, runtime = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        for f in (zuleno, runtime):
            shutil.copy2(f, tmp)
        if os.path.exists(os.path.join(tmp, "ZULENATN.DLL")):
            print("the copy must not hold ZULENATN.DLL")
            return 1
        script = os.path.join(tmp, "nolib.zu")
        with open(script, "w", encoding="latin-1") as f:
            f.write(SCRIPT)
        env = dict(os.environ)
        env.pop("LD_LIBRARY_PATH", None)
        run = subprocess.run([os.path.join(tmp, os.path.basename(zuleno)), "nolib.zu"],
                             cwd=tmp, env=env, capture_output=True, timeout=50)
        out = run.stdout.decode("latin-1")
        if run.returncode != 0 or out != EXPECTED:
            print("exit status", run.returncode)
            print("--- expected\n" + EXPECTED + "--- got\n" + out)
            print("--- standard error\n" + run.stderr.decode("latin-1"))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
