#!/usr/bin/env python3
"""An interactive zuleno session in a terminal, driven through tmux as a person would type
it: results after each line, errors reported without ending the session, line editing and
history where the build has them, and the two ways to end (quit, Ctrl-D).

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
        command = f"{shlex.join(args)}; echo \"[exit $?]\"; exec sleep 600"
        env = []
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
            s.line("b := {|n| IIF(n == 0, 0, 1 + Eval(b, n - 1))}", r"\{.*\}.*")
            s.line("? Eval(b, 1000)", r"error BASE/48\b.*")
            s.line("? Eval(b, 30)", "30")
            s.line('? Evaluate("Len(1)")', r"error BASE/.*")
            s.line("? Len(Evaluate(\"'abc'\"))", "3")
            # Output cut short by an error: the report starts on a line of its own.
            s.line('? "left", 1 / 0', r"error BASE/5\b.*")
            if "left" not in [l.strip() for l in lines(s.target)]:
                raise Failure("the output before the error is not on a line of its own")
            s.line("? )(", r"does not compile: \)\(")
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
            # Statements and blocks over several lines: the continuation prompt until the
            # block is closed, then the whole runs; a function typed earlier is called later.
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
        try:
            s = Session("second", cwd)
            s.line('? "still " + "here"', "still here")
            s.ends("C-d")
        except Failure as e:
            failures.append(f"session ended by Ctrl-D: {e}")
        finally:
            subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", "kill-server"],
                           capture_output=True, timeout=30)
    for f in failures:
        print("FAILED  " + f)
    print(f"{3 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
