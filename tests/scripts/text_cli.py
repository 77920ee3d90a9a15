#!/usr/bin/env python3
"""Pictures, memo lines and Shift JIS text through `zuleno -e`, one expression a case, each
compared with the text the host shows for it.

Usage: text_cli.py ZULENO
"""
import subprocess
import sys

ZULENO = sys.argv[1]
CR = 'Chr(13) + Chr(10)'

CASES = [
    # Pictures: each function letter alone and with templates, for each kind of value.
    ('Transform(1234.5, "9,999.99")', "1,234.50"),
    ('Transform(-123, "9,999.99")', " -123.00"),
    ('Transform(5, "***9")', "***5"),
    ('Transform(5, "$$$9")', "$$$5"),
    ('Transform(12345, "999")', "***"),
    ('Transform(-5, "@( 999")', "( 5)"),
    ('Transform(-5, "@) 999")', " (5)"),
    ('Transform(-5, "@X 999")', "  5 DB"),
    ('Transform(5, "@C 999")', "  5 CR"),
    ('"[" + Transform(0, "@Z 99.99") + "]"', "[     ]"),
    ('Transform(0.5, "@Z 99.99")', "  .50"),
    ('Transform(5, "@B 9999") + "|"', "5   |"),
    ('Transform(1234.5, "@E 999,999.99")', "  1.234,50"),
    ('Transform(123456, "@D")', "12/34/56"),
    ('Transform(1234, "@R 99-99")', "12-34"),
    ('Transform(12345, "@S3 99999")', "123"),
    ('Transform("abcdef", "@! XX")', "AB"),
    ('Transform("5551234", "@R 999-9999")', "555-1234"),
    ('Transform("5551234", "999-9999")', "555-234"),
    ('Transform("abc", "@A")', "abc"),
    ('Transform("abc", "@K")', "abc"),
    ('Transform("12/31/99", "@E")', "31/12/99"),
    ('Transform("hello world", "@S4")', "hell"),
    ('Transform(.T., "@Y")', "Y"),
    ('Transform(.F., "Y")', "N"),
    ('Transform(.T., "L")', "T"),
    ('Transform(SToD("20240315"), "@D")', "03/15/24"),
    ('Transform(SToD("20240315"), "@E")', "15/03/24"),
    ('Len(Transform(NIL, "999"))', "         0"),
    # Memo lines.
    ('MLCount(Replicate("x", 80))', "         2"),
    ('MLCount("aaa bbb ccc", 5)', "         3"),
    ('MemoLine("ab" + %s + "cd", 5, 2) + "|"' % CR, "cd   |"),
    ('MemoLine(Chr(9) + "x", 8, 1) + "|"', "    x   |"),
    ('MemoLine(Chr(9) + "x", 8, 1, 0) + "|"', " x      |"),
    ('MemoLine("ab" + Chr(141) + Chr(10) + "cd", 5, 1, 4, .F.) + "|"', "ab   |"),
    ('MemoLine("ab" + Chr(141) + Chr(10) + "cd", 5, 1) + "|"', "abcd |"),
    ('MemoLine("abc", 1, 2)', "b"),
    ('Len(MemoLine(Replicate("y", 300), 254, 2))', "       254"),
    ('MLPos("ab" + %s + "cd", 79, 2)' % CR, "         4"),
    ('MLcToPos("ab" + %s + "cd", 79, 2, 1)' % CR, "         6"),
    ('MPosToLc("ab" + %s + "cd", 79, 5)[2]' % CR, "         1"),
    ('MemLines("a" + Chr(13) + "b")', "         2"),
    # Shift JIS text, shown in UTF-8.
    ('MBLen(Utf8ToSJis("abc日本"))', "         5"),
    ('SJisToUtf8(MBSubstr(Utf8ToSJis("日本語テキスト"), -3, 2))', "キス"),
    ('SJisToUtf8(MBAllTrim(Utf8ToSJis("　 全角　 ")))', "全角"),
    ('MBAt(Utf8ToSJis("語"), Utf8ToSJis("日本語"))', "         3"),
    ('SJisToUtf8(SBToDB(Utf8ToSJis("Aｶﾞ")))', "Ａガ"),
    ('SJisToUtf8(DBToSB(Utf8ToSJis("パ")))', "ﾊﾟ"),
    ('SJisToUtf8(ToHira(Utf8ToSJis("ア")))', "あ"),
    ('SJisToUtf8(ToKata(Utf8ToSJis("ん")))', "ン"),
    ('SJisToUtf8(ToJNum("2024"))', "二〇二四"),
    ('SJisToUtf8(JCYear(SToD("19890107")))', "昭和64年"),
    ('SJisToUtf8(JCYear(SToD("20190501")))', "令和1年"),
    ('SJisToUtf8(JNtoCYear(2000))', "平成12年"),
    ('SJisToUtf8(JCDoW(SToD("20000101")))', "土曜日"),
]


def main():
    bad = []
    for expr, want in CASES:
        # Shift JIS cases carry their own conversions to and from UTF-8: the host's own
        # conversion of the terminal's text is left out for them.
        raw = ["--raw"] if "sjis" in expr.lower() else []
        p = subprocess.run([ZULENO] + raw + ["-e", expr], capture_output=True, timeout=60)
        got = p.stdout.decode("utf-8", "replace").rstrip("\n")
        if p.returncode != 0 or got != want:
            bad.append("%s: %r (status %d, %s), expected %r" %
                       (expr, got, p.returncode, p.stderr.decode("utf-8", "replace").strip(), want))
    for b in bad:
        print(b)
    print("%d of %d cases agree" % (len(CASES) - len(bad), len(CASES)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
