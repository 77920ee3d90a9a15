#!/usr/bin/env python3
"""Checks the runtime's Shift JIS conversions against Python's cp932 codec and unicodedata.

Usage: mbstring_check.py FILE

FILE holds tab-separated lines written by the multi-byte test:
  FN  input-hex  output-hex
for FN in SBTODB, DBTOSB, TOHIRA, TOKATA, TOJNUM. The expected output of each input is
derived here from the characters' Unicode names, decompositions and widths (never from
the runtime's tables); every line must agree, and every function must have been fed every
character its conversion covers. Exit status 0 when all agree, 1 otherwise.
"""
import sys
import unicodedata as ud

# Characters the conversions give that have no Unicode counterpart of the same name.
ASCII_EXCEPTIONS = {'"': "\u201d", "'": "\u2019", "\\": "\uffe5", "`": "\u2018", "~": "\uffe3"}
# Full-width katakana without a half-width letter of their own, and the letter they take.
KANA_STAND_INS = {"\u30ee": "\uff9c", "\u30f0": "\uff72", "\u30f1": "\uff74",
                  "\u30f5": "\uff76", "\u30f6": "\uff79"}
VOICED_HALF, SEMI_HALF = "\uff9e", "\uff9f"
VOICED_FULL, SEMI_FULL = "\u309b", "\u309c"


def enc(text):
    return text.encode("cp932")


def dec(data):
    try:
        return data.decode("cp932")
    except UnicodeDecodeError:
        return None


def lookup(name):
    try:
        return ud.lookup(name)
    except KeyError:
        return None


def encodable(ch):
    try:
        enc(ch)
        return True
    except UnicodeEncodeError:
        return False


def full_of_ascii(c):
    if c == " ":
        return "\u3000"
    if c in ASCII_EXCEPTIONS:
        return ASCII_EXCEPTIONS[c]
    return lookup("FULLWIDTH " + ud.name(c))


def full_of_half(ch):
    """The full-width form of a half-width katakana character."""
    if ch == VOICED_HALF:
        return VOICED_FULL
    if ch == SEMI_HALF:
        return SEMI_FULL
    return lookup(ud.name(ch).replace("HALFWIDTH ", "", 1))


def hira(ch):
    h = lookup(ud.name(ch).replace("KATAKANA LETTER", "HIRAGANA LETTER")) if \
        ud.name(ch, "").startswith("KATAKANA LETTER") else None
    return h if h and encodable(h) else ch


def kata(ch):
    k = lookup(ud.name(ch).replace("HIRAGANA LETTER", "KATAKANA LETTER")) if \
        ud.name(ch, "").startswith("HIRAGANA LETTER") else None
    return k if k and encodable(k) else ch


def half_kana(text, vu_rule, to_hira):
    """Half-width katakana (with a voicing mark after it) to full width."""
    out = []
    i = 0
    while i < len(text):
        ch = text[i]
        full = full_of_half(ch)
        if i + 1 < len(text) and text[i + 1] in (VOICED_HALF, SEMI_HALF) and \
                ud.name(ch).startswith("HALFWIDTH KATAKANA LETTER"):
            mark = "\u3099" if text[i + 1] == VOICED_HALF else "\u309a"
            composed = ud.normalize("NFC", full + mark)
            ok = len(composed) == 1 and encodable(composed)
            if composed == "\u30f4" and not vu_rule:
                ok = False
            if ok and to_hira and hira(composed) == composed:
                ok = False
            if ok:
                out.append(hira(composed) if to_hira else composed)
                i += 2
                continue
        out.append(hira(full) if to_hira else full)
        i += 1
    return "".join(out)


def expect(fn, data):
    text = dec(data)
    if fn == "SBTODB":
        if len(data) == 1 and 32 <= data[0] <= 126:
            return enc(full_of_ascii(chr(data[0])))
        return enc(half_kana(text, True, False))
    if fn in ("TOHIRA", "TOKATA") and 161 <= data[0] <= 223:
        return enc(half_kana(text, fn == "TOKATA", fn == "TOHIRA"))
    if text is None or len(text) != 1:
        return data  # not a character of the code page: kept as it is
    ch = text
    if fn == "DBTOSB":
        if ud.name(ch, "").startswith("KATAKANA LETTER"):
            if ch in KANA_STAND_INS:
                return enc(KANA_STAND_INS[ch])
            parts = ud.normalize("NFD", ch)
            half = lookup("HALFWIDTH " + ud.name(parts[0]))
            if half is None:
                return data
            marks = {"\u3099": VOICED_HALF, "\u309a": SEMI_HALF}
            return enc(half + "".join(marks[m] for m in parts[1:]))
        if ud.name(ch, "").startswith("HIRAGANA"):
            return data
        for c in range(32, 127):
            if full_of_ascii(chr(c)) == ch:
                return bytes([c])
        for h in "\uff61\uff62\uff63\uff64\uff65\uff70":
            if full_of_half(h) == ch:
                return enc(h)
        if ch == VOICED_FULL:
            return enc(VOICED_HALF)
        if ch == SEMI_FULL:
            return enc(SEMI_HALF)
        return data
    # A character left alone keeps its own bytes (the code page has duplicate codes).
    if fn == "TOHIRA":
        return data if hira(ch) == ch else enc(hira(ch))
    if fn == "TOKATA":
        return data if kata(ch) == ch else enc(kata(ch))
    if fn == "TOJNUM":
        digit = ud.digit(ch, None) if ch.isdigit() and ud.east_asian_width(ch) in "NaF" else None
        if digit is not None:
            return enc("\u3007\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d"[digit])
        return data
    raise ValueError(fn)


def width_ok(fn, data, got):
    """Full-width results are wide, half-width katakana results narrow."""
    text = dec(got)
    if text is None:
        return True
    if fn == "SBTODB" and len(data) == 1 and chr(data[0]) not in ASCII_EXCEPTIONS:
        return all(ud.east_asian_width(c) in "FW" for c in text)
    if fn == "DBTOSB" and dec(data) and ud.name(dec(data), "").startswith("KATAKANA LETTER"):
        return all(ud.east_asian_width(c) == "H" for c in text)
    return True


def main():
    seen = {}
    bad = []
    with open(sys.argv[1]) as f:
        for line in f:
            fn, a, b = line.rstrip("\n").split("\t")
            data, got = bytes.fromhex(a), bytes.fromhex(b)
            seen.setdefault(fn, set()).add(data)
            want = expect(fn, data)
            if got != want:
                bad.append("%s(%s): %s, expected %s" % (fn, a, b, want.hex()))
            elif not width_ok(fn, data, got):
                bad.append("%s(%s): width of %s" % (fn, a, b))
    # Every character the conversions cover was fed to them.
    covered = {
        "SBTODB": [bytes([c]) for c in list(range(32, 127)) + list(range(161, 224))],
        "DBTOSB": [enc(chr(c)) for c in range(0x30A1, 0x30F7)] + [enc(chr(c)) for c in range(0x3041, 0x3094)],
        "TOHIRA": [enc(chr(c)) for c in range(0x30A1, 0x30F7)],
        "TOKATA": [enc(chr(c)) for c in range(0x3041, 0x3094)],
        "TOJNUM": [bytes([c]) for c in range(0x30, 0x3A)] + [enc(chr(c)) for c in range(0xFF10, 0xFF1A)],
    }
    for fn, items in covered.items():
        missing = [i.hex() for i in items if i not in seen.get(fn, set())]
        if missing:
            bad.append("%s not fed: %s" % (fn, " ".join(missing[:10])))
    for b in bad[:40]:
        print(b)
    total = sum(len(v) for v in seen.values())
    if bad:
        print("%d of %d conversions disagree" % (len(bad), total))
        return 1
    print("all %d conversions agree" % total)
    return 0


if __name__ == "__main__":
    sys.exit(main())
