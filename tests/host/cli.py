#!/usr/bin/env python3
"""The zuleno command line without a terminal: its options, scripts read from standard
input, and the exit status of every mode.

Usage: cli.py ZULENO
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

ZULENO = os.path.abspath(sys.argv[1])


def run(args, stdin="", cwd=None, stdout=None, encoding="latin-1", locale="C", errors=None):
    # Latin-1 both ways by default, so that a script may hold any byte; the C locale keeps
    # them as they are. Cases of character sets choose a locale and an encoding.
    env = dict(os.environ, LC_ALL=locale)
    p = subprocess.run([ZULENO, *args], input=stdin, text=True, encoding=encoding, errors=errors,
                       stdout=stdout if stdout is not None else subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60, cwd=cwd, env=env)
    return p.returncode, p.stdout or "", p.stderr


def version_line():
    status, out, err = run(["-e", "Version()"])
    assert status == 0 and out.strip(), (status, out, err)
    return out


USAGE = re.compile(r"^usage: zuleno")
HINT = "Try 'zuleno --help' for more information.\n"
LONG = "x" * 5000
SCRIPT = '? "one"\n?? "tw"\n? "o"\nx := 3\n? LTrim(Str(x * 2))\n'
# An error block that keeps the error object in f and answers 0.
KEEP_ERROR = "ErrorBlock({|e| f := e, 0})\n"
DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "demo.zu")
DEMO_OUT = """\
Values:         42         -7          3.25 .T. .F. NIL
Types:  N C L U A B
Numbers:          1       1024.00          9          3          4          3.14          4.00
[zuleno]         10          6
Zuleno runtime
         3 leno ==========
one, two, three 000042 left    |
.T. .T.
Array:          4         10         25 forty
Nested:          1        100          2
{[0000000004]0x...}
Blocks:        144          5 concat
Twice:         81
Macro:         42
Today: D .T. .T.
CToD/DToC: 02/27/24 02/28/24 02/29/24 12/31/23
Days from new year to Christmas:        359
An impossible date is empty: .T.
Sorted:          1          3          5          7          9
Descending:          9          7          5          3          1
By length: fig kiwi pear banana
10 / 0 with a substitute:         -1 and         -2
Errors handled:          2
A block reading the error: ADD: wrong operands
Done.
"""

# (name, arguments, standard input, status, standard output, standard error[, file that
# takes standard output]); an output given as a compiled pattern must match from the start,
# a string must be equal.
CASES = [
    ("help", ["--help"], "", 0, USAGE, ""),
    ("short help", ["-h"], "", 0, USAGE, ""),
    ("version", ["--version"], "", 0, None, ""),  # compared with Version() below
    # A wrong command line names what is wrong, then hints at --help.
    ("unknown option", ["--bogus"], "", 2, "", "zuleno: unknown option --bogus\n" + HINT),
    ("unknown option after one", ["--raw", "-x", "a.zu"], "", 2, "",
     "zuleno: unknown option -x\n" + HINT),
    ("help with more", ["--help", "x.zu"], "", 2, "",
     "zuleno: option --help takes nothing else\n" + HINT),
    ("-e without text", ["-e"], "", 2, "", "zuleno: option -e needs a TEXT to run\n" + HINT),
    ("-e with more", ["-e", "1", "2"], "", 2, "",
     "zuleno: unexpected argument after -e TEXT: 2\n" + HINT),
    ("--plain with a file", ["--plain", "a.zu"], "", 2, "",
     "zuleno: option --plain is for sessions only\n" + HINT),
    # Everything after the script is the script's own, options too.
    ("arguments after the script", ["-", "b.zu", "--bogus"], "? ArgCount(), Args()[2]\n", 0,
     "         2 --bogus\n", ""),
    ("missing file", ["no-such-file.zu"], "", 2, "",
     "zuleno: cannot open no-such-file.zu: No such file or directory\n"),
    ("directory as the script", ["."], "", 2, "", re.compile(r"zuleno: cannot read \.: .+\n$")),
    # Output that cannot be written is a failure, not a success.
    ("output cannot be written", ["-e", "1"], "", 1, None,
     re.compile(r"zuleno: cannot write the output: .+\n$"), "/dev/full"),
    ("help cannot be written", ["--help"], "", 1, None,
     re.compile(r"zuleno: cannot write the output: .+\n$"), "/dev/full"),
    # Standard input that is not a terminal runs as a script, with or without "-".
    # "?" starts on a line of its own after a "??".
    ("script on stdin", [], SCRIPT, 0, "one\ntw\no\n6\n", ""),
    ("script on -", ["-"], SCRIPT, 0, "one\ntw\no\n6\n", ""),
    ("plain stdin", ["--plain"], SCRIPT, 0, "one\ntw\no\n6\n", ""),
    ("? alone", [], '?? "a"\n?\n? "b"\n?\n?? "c"\n', 0, "a\nb\n\nc", ""),
    ("last line without new line", [], '? "a"\n? "b"', 0, "a\nb\n", ""),
    ("empty input", [], "", 0, "", ""),
    ("comments and blanks", [], '// note\n\n* note\n? "c"\n', 0, "c\n", ""),
    # The first error stops a script: status 1, the report names the line, later lines
    # do not run.
    ("error stops the script", [], '? "a"\n? 1 / 0\n? "never"\n', 1, "a\n",
     re.compile(r"stdin:2: error BASE/5\b")),
    ("error in a block", [], '? "a"\n? Eval({|| {1, 2}[3]})\n? "never"\n', 1, "a\n",
     re.compile(r"stdin:2: error BASE/2\b.*ARRAYGET")),
    ("no compile stops the script", [], '? "a"\n? )(\n? "never"\n', 1, "a\n",
     "stdin:2:3: does not compile: unbalanced brackets: unexpected ')'\n  ? )(\n    ^\n"),
    # A list is cut at the commas between its expressions only: not inside strings of any
    # of the three forms, nor inside brackets; a bracket after a value is an index.
    ("strings in a list", [], '? [a"b], 1\n? [(], [)], "]", \'"\'\n', 0,
     'a"b          1\n( ) ] "\n', ""),
    ("index in a list", [], 'a := {"p", "q"}\n? a[2], (a)[1], {"r"}[1], a [1]\n', 0,
     "q p r p\n", ""),
    # A list with an expression that is empty or does not compile runs none of them.
    ("empty expression runs nothing", [], "? 1,,2\n", 1, "",
     "stdin:1:5: empty expression in the list: 1,,2\n"),
    # The column of an expression of a list counts from the start of the line, tabs kept
    # in the caret's line.
    ("no compile in a list runs nothing", [], '?? "a",\t)(\n', 1, "",
     "stdin:1:9: does not compile: unbalanced brackets: unexpected ')'\n"
     "  ?? \"a\", )(\n          ^\n"),
    ("unexpected token in a list", [], '? 1, 2 + * 3\n', 1, "",
     "stdin:1:10: does not compile: unexpected '*' at column 10\n  ? 1, 2 + * 3\n           ^\n"),
    ("unknown function in a script", [], '\n  x := Nope(1)\n', 1, "",
     "stdin:2:8: does not compile: unknown function NOPE\n    x := Nope(1)\n         ^\n"),
    # Messages quote a line cut short, and control bytes as \xNN; no caret past the cut.
    ("long line in a message", [], f"? {LONG} )\n", 1, "",
     re.compile(r"stdin:1:5004: does not compile: unbalanced brackets: unexpected '\)'\n"
                r"  \? x{298}\.\.\. \(5004 bytes\)\n$")),
    ("binary line", [], "\x01\x1b[2J\xfe\n", 1, "",
     "stdin:1:1: does not compile: unexpected '\\x01' at column 1\n  \\x01\\x1B[2J\xfe\n  ^\n"),
    ("control bytes of an argument", [], "? 1 + Chr(27)\n", 1, "",
     re.compile(r"stdin:1: error BASE/\d+\b.*; arguments 1, \\x1B\n$")),
    ("long argument", [], '? 1 + Replicate("y", 5000)\n', 1, "",
     re.compile(r"stdin:1: error BASE/\d+\b.*; arguments 1, y{150}\.\.\. \(5000 bytes\)\n$")),
    # Blocks nested deeper than the runtime allows end in an error like any other.
    ("deep recursion in a block", [],
     "b := {|n| IIF(n == 0, 0, 1 + Eval(b, n - 1))}\n? Eval(b, 10)\n? Eval(b, 1000)\n? 1\n",
     1, re.compile(r"^ +10\n$"), re.compile(r"stdin:3: error BASE/48\b")),
    ("-e value", ["-e", '"a" + "b"'], "", 0, "ab\n", ""),
    ("-e error", ["-e", "1 / 0"], "", 1, "", re.compile(r"-e: error BASE/5\b")),
    ("-e no compile", ["-e", "1 +"], "", 1, "",
     "-e: does not compile: unexpected end of the expression\n  1 +\n     ^\n"),
    # The exit status the program chooses: ErrorLevel at the end or at QUIT, which ends
    # the script there; a failure still ends with 1.
    ("QUIT", [], '? "a"\nQUIT\n? "never"\n', 0, "a\n", ""),
    ("ErrorLevel at the end", [], 'ErrorLevel(3)\n? "a"\n', 3, "a\n", ""),
    ("ErrorLevel and QUIT", [], 'ErrorLevel(4)\n  quit  \n? "never"\n', 4, "", ""),
    ("ErrorLevel then an error", [], 'ErrorLevel(3)\n? 1 / 0\n', 1, "",
     re.compile(r"stdin:2: error BASE/5\b")),
    ("-e ErrorLevel", ["-e", "ErrorLevel(5)"], "", 5, None, ""),
    # An error block of the program's own answers a substitute value: the runtime goes on
    # with it and nothing is reported.
    ("own error block", [],
     "saved := ErrorBlock({|e| 99})\n? 10 / 0\nErrorBlock(saved)\n? 1 / 0\n? \"never\"\n", 1,
     re.compile(r"^ +99\n$"), re.compile(r"stdin:4: error BASE/5\b")),
    # A block of the program's own that puts the host's back before it fails: the host's
    # block reports the new error.
    ("own block fails after handing back", [],
     "saved := ErrorBlock()\nErrorBlock({|e| ErrorBlock(saved), Len(1)})\n? 1 / 0\n? 2\n", 1, "",
     re.compile(r"stdin:3: error BASE/33\b.*LEN")),
    # A block that fails on its own error twice: the runtime ends the program (status 3).
    ("error inside the error block", [], '? "a"\nErrorBlock({|e| 1 / 0})\n? 1 / 0\n? 2\n', 3,
     "a\n", re.compile(r".*Error in Errorhandler", re.S)),
    # The block receives the error as an object of the host's class ERROR, whose fields hold
    # the record as it was raised; the object outlives the error (kept in a variable here).
    ("error object of a zero divide", [],
     KEEP_ERROR + "? 10 / 0\n"
     '? f:genCode, f:subCode, f:subSystem, f:description, "[" + f:operation + "]", f:funcName\n'
     "? ValType(f:args), f:canSubstitute, f:canRetry, f:canDefault, f:severity, f:tries\n", 0,
     "         0\n         5          0 BASE zero divisor [] DIV\nU .T. .F. .F.          0"
     "          0\n", ""),
    ("error object of a type error", [],
     KEEP_ERROR + '? 1.5 - "b"\n'
     "? f:genCode, f:description, f:operation, f:funcName\n"
     "? ALen(f:args), f:args[1], f:args[2], ValType(f:args[1]), ValType(f:args[2])\n"
     "? Len(1)\n? f:genCode, f:description, f:funcName, ALen(f:args), f:args[1]\n", 0,
     "         0\n        30 wrong operands - , Arg:b, Type:STRING SUB\n"
     "         2          1.5 b N C\n         0\n        33 data type error LEN          1"
     "          1\n", ""),
    ("block answers the description", [],
     'ErrorBlock({|e| e:funcName + ": " + e:description})\n? 1 + "a"\n? "x" - 2\n', 0,
     "ADD: wrong operands\nSUB: wrong operands\n", ""),
    # A substitute chosen from the fields: by the general code, or one of the arguments.
    ("substitute from the fields", [],
     "ErrorBlock({|e| IIF(e:genCode == 5, -1, IIF(e:genCode == 30, e:args[1], NIL))})\n"
     '? 10 / 0, 5 + "x", "p" - 2, {1}[2]\n', 0, "        -1          5 p NIL\n", ""),
    # An error raised and handled inside the block does not change what the block's answer
    # to the first error means (42 is the zero divide's substitute, not Len's default).
    ("error handled inside the block", [],
     "n := 0\nErrorBlock({|e| n := n + 1, IIF(n == 1, (m := Len(1), 42), 100)})\n? 1 / 0\n",
     0, "        42\n", ""),
    # The fields are exported both ways: a block may change one before it answers.
    ("fields are writable", [],
     "ErrorBlock({|e| e:genCode := 7, e:genCode})\n? 1 / 0\n", 0, "         7\n", ""),
    # A field the class does not have is an error of its own: reported by the host's block
    # when the program's block handed back first, else the second error in the block ends
    # the program.
    ("field that does not exist", [],
     'saved := ErrorBlock()\nErrorBlock({|e| ErrorBlock(saved), e:noSuchField})\n? "a"\n'
     '? 1 / 0\n? "never"\n', 1, "a\n",
     "stdin:4: error BASE/16: NOSUCHFIELD; operation IVARGET\n"),
    ("field that does not exist, no hand back", [],
     'ErrorBlock({|e| e:noSuchField})\n? "a"\n? 1 / 0\n? "never"\n', 3, "a\n",
     re.compile(r".*Error in Errorhandler", re.S)),
    # The sample program: the same output as before the error object had fields, plus the
    # line that reads them. The first two lines (version, system) depend on the build.
    ("demo", [DEMO], "", 0, re.compile(r"[^\n]*\n[^\n]*\n" + re.escape(DEMO_OUT) + r"\Z"), ""),
]



def check(what, expected, actual):
    if expected is None:
        return True
    if isinstance(expected, re.Pattern):
        return expected.match(actual) is not None
    return expected == actual


def main():
    failures = 0
    version = version_line()
    with tempfile.TemporaryDirectory() as tmp:
        for name, args, stdin, status, out, err, *to in CASES:
            if to:
                with open(to[0], "w") as f:
                    got = run(args, stdin, cwd=tmp, stdout=f)
            else:
                got = run(args, stdin, cwd=tmp)
            if name == "version":
                out = version
            ok = got[0] == status and check("stdout", out, got[1]) and check("stderr", err, got[2])
            print(("ok      " if ok else "FAILED  ") + name)
            if not ok:
                failures += 1
                print(f"   expected status {status}, stdout {out!r}, stderr {err!r}")
                print(f"   got      status {got[0]}, stdout {got[1]!r}, stderr {got[2]!r}")
        extra = [("script run as a command", script_as_command),
                 ("Ctrl-C ends a script", interrupted_script),
                 ("character sets", character_sets)]
        for name, fn in extra:
            problem = fn(tmp)
            print(("ok      " if not problem else "FAILED  ") + name)
            if problem:
                failures += 1
                print("   " + problem)
    total = len(CASES) + len(extra)
    print(f"{total - failures} passed, {failures} failed")
    return 1 if failures else 0


def script_as_command(tmp):
    """A script whose first line names the host runs as a command, with its arguments."""
    path = os.path.join(tmp, "args.zu")
    with open(path, "w") as f:
        f.write(f"#!{ZULENO}\n? ArgCount()\n? Args()[1], Args()[2], Args()[3]\n"
                "? Args()[1] + Args()[3]\nErrorLevel(ArgCount())\n")
    os.chmod(path, 0o755)
    p = subprocess.run([path, "one", "two words", "three"], capture_output=True, text=True,
                       timeout=60, env=dict(os.environ, LC_ALL="C"))
    want = "         3\none two words three\nonethree\n"
    if (p.returncode, p.stdout, p.stderr) != (3, want, ""):
        return f"status {p.returncode}, stdout {p.stdout!r}, stderr {p.stderr!r}"
    return None


def interrupted_script(tmp):
    """SIGINT stops a long script at a safe point: status 130, "interrupted", nothing
    after it runs; also while the script waits for its next line on a pipe."""
    long_walk = "AEval(Array(100000), {|x| AEval(Array(1000), {|y| y})})"
    for what, stdin_text in (("a long line", f'? "start"\n{long_walk}\n? "never"\n'),
                             ("a waiting read", None)):
        p = subprocess.Popen([ZULENO] + ([] if stdin_text is not None else ["-"]),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, LC_ALL="C"))
        p.stdin.write(stdin_text if stdin_text is not None else '? "start"\n')
        p.stdin.flush()
        # Time for the runtime to start and the handler to be in place (output to a pipe
        # waits in its buffer until the end, so it cannot tell).
        time.sleep(0.7)
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        time.sleep(0.2)
        try:
            out, err = p.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            return f"{what}: still running 10 s after SIGINT"
        took = time.monotonic() - sent
        if p.returncode != 130 or out != "start\n" or "interrupted" not in err:
            return f"{what}: status {p.returncode}, stdout {out!r}, stderr {err!r}"
        if took > 2:
            return f"{what}: took {took:.1f} s to stop"
    return None


def character_sets(tmp):
    """UTF-8 outside, the code page inside: lengths count characters, upper case works on
    accented letters, characters outside the code page become "?" with a warning, and
    --raw keeps bytes."""
    # Bytes that are not UTF-8 pass through the test as surrogates, both ways.
    utf8 = dict(encoding="utf-8", locale="C.UTF-8", errors="surrogateescape")
    checks = [
        (["-e", 'Len("café")'], "", (0, "         4\n", "")),
        (["-"], '? Upper("café"), Lower("ÀÉÎ"), Chr(128)\n', (0, "CAFÉ àéî €\n", "")),
        (["-"], '? Len("aāb"), "aāb"\n',
         (0, "         3 a?b\n",
          'stdin:1: warning: 2 characters without a counterpart in the code page read as "?"\n')),
        (["--raw", "-e", 'Len("café")'], "", (0, "         5\n", "")),
        # Malformed input: a stray byte and a sequence cut short are one "?" each.
        (["-"], '? Len("a\udcffb\udcc3")\n',
         (0, "         4\n",
          'stdin:1: warning: 2 characters without a counterpart in the code page read as "?"\n')),
        # The five bytes the code page leaves undefined are written as "?".
        (["-e", "Chr(129) + Chr(65)"], "", (0, "?A\n", "")),
        (["--raw", "-e", "Chr(129)"], "", (0, "\udc81\n", "")),
        (["-"], '? "é" + )\n',
         (1, "", "stdin:1:9: does not compile: unbalanced brackets: unexpected ')'\n"
                 '  ? "é" + )\n          ^\n')),
    ]
    for args, stdin, want in checks:
        got = run(args, stdin, cwd=tmp, **utf8)
        if got != want:
            return f"{args} {stdin!r}: got {got!r}, expected {want!r}"
    return None


if __name__ == "__main__":
    sys.exit(main())
