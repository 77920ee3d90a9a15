"""What the Python checks of the host share: the list of failures, a comparison that records
one, and a script file written for zuleno to run.

A check imports `failures`, `check` and `script` and reports the list at its end."""
import os

failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s: got %.300r, want %.300r" % (what, got, want))


def script(d, name, lines):
    path = os.path.join(d, name)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path
