#!/usr/bin/env python3
"""An interactive zuleno session in a terminal, driven through tmux as a person would type
it: results after each line in the form for people, errors reported without ending the
session, compile errors with a caret, HELP, Ctrl-C at the prompt and during a long line,
accented text on a UTF-8 terminal, line editing, Tab completion and a history kept across
sessions where the build has them, and the two ways to end (quit, Ctrl-D).

Usage: session.py ZULENO edit|plain EDITING_BUILT(ON|OFF)
  edit   the session as started by a plain `zuleno` (line editing when built with it)
  plain  `zuleno --plain`: prompt and plain reads of the terminal
"""
import datetime
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import uuid

ZULENO = os.path.abspath(sys.argv[1])
MODE = sys.argv[2]
EDITING = MODE == "edit" and sys.argv[3].upper() in ("ON", "1", "TRUE", "YES")
SOCKET = f"zuhost-{os.getpid()}-{uuid.uuid4().hex[:8]}"
PROMPT = "zuleno> "
TIMEOUT = 20.0


class Failure(Exception):
    pass


def tmux(*args):
    p = subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args],
                       capture_output=True, text=True, timeout=30)
    if p.returncode != 0:
        raise Failure(f"tmux {' '.join(args)}: {p.stderr.strip()}")
    return p.stdout


def screen(target):
    # The whole history of the pane, not only what is visible.
    return tmux("capture-pane", "-p", "-J", "-t", target, "-S", "-", "-E", "-")


def lines(target):
    return [l.rstrip() for l in screen(target).splitlines()]


def wait_until(target, predicate, what):
    deadline = time.monotonic() + TIMEOUT
    while True:
        shown = lines(target)
        if predicate(shown):
            return shown
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}; the screen:\n" + "\n".join(shown).rstrip())
        time.sleep(0.05)


def count(shown, pattern):
    return sum(1 for l in shown if re.fullmatch(pattern, l.strip()))


def prompts(shown):
    return sum(1 for l in shown if l.startswith(PROMPT.rstrip()))


class Session:
    """One zuleno session in a tmux window of a fixed size."""

    def __init__(self, name, cwd):
        self.target = name
        args = [ZULENO] + (["--plain"] if MODE == "plain" else [])
        # The shell stays behind to show the exit status; the session is killed at the end.
        # Ctrl-C reaches the shell too: its trap keeps it (and the terminal) alive.
        command = f"trap : INT; {shlex.join(args)}; echo \"[exit $?]\"; exec sleep 600"
        # A UTF-8 terminal, and a home of the test's own for the history file.
        env = ["-e", "LC_ALL=C.UTF-8", "-e", f"HOME={cwd}"]
        for var in ("ZU_GC_STRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if var in os.environ:
                env += ["-e", f"{var}={os.environ[var]}"]
        tmux("new-session", "-d", "-s", name, "-x", "120", "-y", "50", "-c", cwd, *env,
             "sh", "-c", command)
        wait_until(self.target, lambda s: prompts(s) >= 1, "the first prompt")

    def keys(self, *keys):
        tmux("send-keys", "-t", self.target, *keys)

    def line(self, text, expect):
        """Types a line and waits until one more screen line matches expect in full, then
        for the next prompt."""
        before = lines(self.target)
        n, p = count(before, expect), prompts(before)
        self.keys("-l", text)
        self.keys("Enter")
        return self.wait_result(n, p, expect, text)

    def wait_result(self, n, p, expect, text):
        return wait_until(self.target,
                          lambda s: count(s, expect) > n and prompts(s) > p,
                          f"{expect!r} after {text!r}")

    def ends(self, *keys):
        self.keys(*keys)
        shown = wait_until(self.target, lambda s: any(l.startswith("[exit ") for l in s),
                           "the end of the session")
        status = [l for l in shown if l.startswith("[exit ")][-1]
        if status != "[exit 0]":
            raise Failure(f"the session ended with {status}; the screen:\n" + "\n".join(shown).rstrip())


def dtoc(day):
    # The default date format: MM/DD/YY.
    return day.strftime("%m/%d/%y")


def main():
    failures = []
    with tempfile.TemporaryDirectory() as cwd:
        try:
            s = Session("first", cwd)
            s.line('? "ab" + "cd"', "abcd")
            s.line("? Eval({|x| x * 2}, 21)", "42")
            # Today as the session sees it; taken around the line, so that a midnight in
            # between still finds one of the two days.
            days = {datetime.date.today()}
            shown = s.line("x := Date()", "[0-9]{2}/[0-9]{2}/[0-9]{2}")
            days.add(datetime.date.today())
            yesterday = "|".join(re.escape(dtoc(d - datetime.timedelta(days=1))) for d in days)
            today = "|".join(re.escape(dtoc(d)) for d in days)
            if not any(re.fullmatch(today, l.strip()) for l in shown):
                raise Failure(f"x := Date() did not show today ({today})")
            s.line("? x - 1", f"(?:{yesterday})")
            # An error is reported and the session goes on, with the runtime's state back as
            # it was before the line: the next lines, blocks among them, still work.
            s.line("? 1 / 0", r"error BASE/5\b.*")
            s.line('? "after " + "error"', "after error")
            s.line("? Eval({|| {1, 2}[3]})", r"error BASE/2\b.*ARRAYGET.*")
            s.line("? Eval({|a, b| a + b}, 40, 2)", "42")
            # Blocks nested past the runtime's limit: the error's unwinding gives the
            # evaluation back, so the same block runs again at a depth that fits.
            s.line("b := {|n| IIF(n == 0, 0, 1 + Eval(b, n - 1))}", r"<code block>")
            s.line("? Eval(b, 1000)", r"error BASE/48\b.*")
            s.line("? Eval(b, 30)", "30")
            s.line('? Evaluate("Len(1)")', r"error BASE/.*")
            s.line("? Len(Evaluate(\"'abc'\"))", "3")
            # Output cut short by an error: the report starts on a line of its own.
            s.line('? "left", 1 / 0', r"error BASE/5\b.*")
            if "left" not in [l.strip() for l in lines(s.target)]:
                raise Failure("the output before the error is not on a line of its own")
            s.line("? )(", r"does not compile: unbalanced brackets: unexpected '\)'")
            # "??" leaves its line open; the next prompt still starts a line of its own.
            s.line('?? "open"', "open")
            s.line("y := x + 1", f"(?:{'|'.join(re.escape(dtoc(d + datetime.timedelta(days=1))) for d in days)})")
            if EDITING:
                # History: Up brings back the last line.
                before = lines(s.target)
                n, p = count(before, "after error"), prompts(before)
                s.line('? "after " + "error"', "after error")
                s.keys("Up")
                s.keys("Enter")
                s.wait_result(n + 1, p + 1, "after error", "Up, Enter")
                # Editing: the cursor moves left and a character goes in where it stands.
                before = lines(s.target)
                n, p = count(before, "xyz"), prompts(before)
                s.keys("-l", '? "xz"')
                s.keys("Left", "Left")
                s.keys("-l", "y")
                s.keys("Enter")
                s.wait_result(n, p, "xyz", '? "xz" edited')
            s.keys("-l", "quit")
            s.ends("Enter")
        except Failure as e:
            failures.append(f"session ended by quit: {e}")
        try:
            s = Session("second", cwd)
            s.line('? "still " + "here"', "still here")
            if EDITING:
                # The history of the first session, read back from ~/.zuleno_history: the
                # last line typed there comes back with Up.
                if not os.path.exists(os.path.join(cwd, ".zuleno_history")):
                    raise Failure("no ~/.zuleno_history after the first session")
                before = lines(s.target)
                n, p = count(before, "xyz"), prompts(before)
                s.keys("Up", "Up", "Up")
                s.keys("Enter")
                s.wait_result(n, p, "xyz", "Up three times, Enter in a new session")
            s.ends("C-d")
        except Failure as e:
            failures.append(f"session ended by Ctrl-D: {e}")
        try:
            # Statements and blocks over several lines: the continuation prompt until the
            # block is closed, then the whole runs; a function typed earlier is called later.
            # (After the history check, which counts the first session's lines.)
            s = Session("statements", cwd)
            s.keys("-l", "FOR i := 1 TO 3")
            s.keys("Enter")
            wait_until(s.target, lambda l: any(x.startswith("   ...>") for x in l), "the continuation prompt")
            s.keys("-l", "? i * 11")
            s.keys("Enter")
            s.line("NEXT", "33")
            s.keys("-l", "FUNCTION Twice(n)")
            s.keys("Enter")
            s.line("RETURN n * 2", r"zuleno>")
            s.line("? Twice(21)", "42")
            s.line("LOCAL x := 5 ; ? x + 1", "6")
            s.line("IF .T. ; ? 'one line' ; ENDIF", "one line")
            s.keys("-l", "quit")
            s.ends("Enter")
        except Failure as e:
            failures.append(f"session with statements: {e}")
        checks = [("help", help_and_completion), ("compile-errors", compile_errors),
                  ("interrupt-key", interrupts), ("utf-8", accents), ("values", values)]
        for name, check in checks:
            try:
                s = Session(name.replace("-", "_"), cwd)
                check(s)
                s.keys("-l", "quit")
                s.ends("Enter")
            except Failure as e:
                failures.append(f"{name}: {e}")
        subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", "kill-server"],
                       capture_output=True, timeout=30)
    for f in failures:
        print("FAILED  " + f)
    total = 3 + len(checks)
    print(f"{total - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


def help_and_completion(s):
    # HELP lists the functions from the host's tables, HELP name shows one entry.
    s.line("HELP", r"Functions \(\d+\);.*")
    shown = lines(s.target)
    if not any(re.search(r"\bSubStr\b", l) for l in shown):
        raise Failure("HELP does not list SubStr")
    s.line("help Left", r"Left\(cText, nCount\)")
    s.line("HELP NoSuchThing", r"HELP: no function NoSuchThing.*")
    if not EDITING:
        return
    # Tab completes a name as the tables spell it, with its "(": a unique start at once;
    # a start shared by several names goes as far as they agree, and they are listed.
    before = lines(s.target)
    n, p = count(before, "S000"), prompts(before)
    s.keys("-l", "? Soun")
    s.keys("Tab")
    wait_until(s.target, lambda l: any(x.endswith("? SoundEx(") for x in l), "SoundEx( completed")
    s.keys("-l", '"s")')
    s.keys("Enter")
    s.wait_result(n, p, "S000", "the completed line")
    before = lines(s.target)
    n, p = count(before, "bc"), prompts(before)
    s.keys("-l", "? Subs")
    s.keys("Tab")
    wait_until(s.target, lambda l: any(x.endswith("? SubStr") for x in l), "SubStr completed")
    s.keys("Tab")
    wait_until(s.target, lambda l: any("SubStr2(" in x and "SubStr3(" in x for x in l),
               "the names starting with SubStr listed")
    s.keys("-l", '("abc", 2)')
    s.keys("Enter")
    s.wait_result(n, p, "bc", "SubStr completed and called")


def compile_errors(s):
    # The reason, then the line and a caret under the place.
    shown = s.line("x := 1 + * 2", r"does not compile: unexpected '\*' at column 10")
    at = max(i for i, l in enumerate(shown) if "does not compile" in l)
    if shown[at + 1:at + 3] != ["  x := 1 + * 2", "           ^"]:
        raise Failure("no caret under the column: " + repr(shown[at:at + 3]))
    shown = s.line('? Nope(1), "a', r"does not compile: unknown function NOPE")
    at = max(i for i, l in enumerate(shown) if "does not compile" in l)
    if shown[at + 2] != "    ^":
        raise Failure("the caret is not under Nope: " + repr(shown[at:at + 3]))
    s.line("Len(1, 2)", r"does not compile: wrong number of arguments to LEN: 2 given, 1 expected")
    s.line("(1 + 2", r"does not compile: unbalanced brackets: missing '\)'")
    s.line('"open', r"does not compile: unterminated string")
    s.line("? 3", "3")


def interrupts(s):
    s.line("y := 7", "7")
    # At the prompt: the line typed so far goes, a fresh prompt comes, the variables stay.
    before = lines(s.target)
    p = prompts(before)
    s.keys("-l", "? 'never shown'")
    s.keys("C-c")
    wait_until(s.target, lambda l: prompts(l) > p, "a fresh prompt after Ctrl-C")
    s.line("? y + 1", "8")
    # While a line runs: 10^8 evaluations of a block, stopped within a second.
    before = lines(s.target)
    n, p = count(before, "interrupted"), prompts(before)
    s.keys("-l", "AEval(Array(100000), {|x| AEval(Array(1000), {|y| y})})")
    s.keys("Enter")
    time.sleep(0.5)
    sent = time.monotonic()
    s.keys("C-c")
    wait_until(s.target, lambda l: count(l, "interrupted") > n and prompts(l) > p,
               "interrupted after Ctrl-C")
    took = time.monotonic() - sent
    if took > 1.0:
        raise Failure(f"the line stopped {took:.2f} s after Ctrl-C")
    s.line("? y", "7")


def accents(s):
    # Typed on a UTF-8 terminal, converted to the code page and back.
    s.line('? "café", Len("café"), Upper("café")', r"café +4 CAFÉ")
    s.line('w := "café"', '"café"')
    s.line("? Lower(w + 'ÀÉ'), At('é', w)", r"caféàé +4")
    if EDITING:
        # Editing moves over an accented character as over one: three steps left from the
        # end of '? "cfé"' stand before the "f".
        before = lines(s.target)
        n, p = count(before, "café"), prompts(before)
        s.keys("-l", '? "cfé"')
        s.keys("Left", "Left", "Left")
        s.keys("-l", "a")
        s.keys("Enter")
        s.wait_result(n, p, "café", '? "cfé" edited')
    # A character the code page has not: "?" and a warning.
    s.line('? "ā"', r"warning: 1 character without a counterpart in the code page read as \"\?\"")


def values(s):
    # The value of a line for people: numbers in full, arrays by their elements, blocks and
    # objects by kind and class; "?" keeps the text form.
    s.line("1000000000000000 + 0.5", r"1000000000000000\.5")
    s.line("10 ^ 20", r"100000000000000000000(\.0+)?")
    s.line("? 10 ^ 20", r"\*+\.\*+")
    s.line("{1, \"a\", {2, 3}, .T., NIL}", r'\{1, "a", \{2, 3\}, \.T\., NIL\}')
    # Dates are shown through their text, which allocates: the elements after them are
    # read afresh (a collection may move the array meanwhile, as ZU_GC_STRESS forces).
    s.line('{2024.02.27, "x", {2024.12.31, 5}, "y"}', r'\{02/27/24, "x", \{12/31/24, 5\}, "y"\}')
    s.line("ArrayNew(150)", r"\{NIL(, NIL){99}, \.\.\. \(150 elements\)\}")
    s.line("{|x| x}", r"<code block>")
    s.line("ErrorBlock({|e| f := e, 0})", r"<code block>")
    s.line("1 / 0", "0")
    s.line("f", r"<object of class ERROR>")
    s.line("? 42", r"42")


if __name__ == "__main__":
    sys.exit(main())
