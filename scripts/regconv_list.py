#!/usr/bin/python3
"""The list of the register-convention entry points in docs/architecture.md, made from
include/zuleno/regconv.inc.

  regconv_list.py ROOT           prints the list
  regconv_list.py ROOT --write   puts it between the markers of docs/architecture.md
  regconv_list.py ROOT --check   exits 1 when the document's list differs from the table
"""
import os
import re
import sys

BEGIN = '<!-- register-convention entries: made by scripts/regconv_list.py -->'
END = '<!-- end of the register-convention entries -->'
ROW = re.compile(r'^ZU_REGCONV\((\w+),\s*"([^"]*)",\s*"([^"]*)",\s*"([^"]*)"\)', re.M | re.S)


def rows(root):
    with open(os.path.join(root, 'include', 'zuleno', 'regconv.inc')) as f:
        text = f.read()
    found = ROW.findall(re.sub(r'\n\s+', ' ', text))
    if not found:
        sys.exit('regconv.inc: no rows')
    return found


def listing(root):
    lines = ['| entry | header | in | out |', '| --- | --- | --- | --- |']
    for name, header, inp, out in rows(root):
        lines.append('| `%s` | `%s` | %s | %s |' % (name, header, inp, out))
    return '\n'.join(lines) + '\n'


def main():
    root = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else ''
    made = listing(root)
    if not mode:
        sys.stdout.write(made)
        return
    doc = os.path.join(root, 'docs', 'architecture.md')
    with open(doc) as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        sys.exit('%s: the markers of the register-convention list are missing' % doc)
    head, rest = text.split(BEGIN, 1)
    current, tail = rest.split(END, 1)
    if mode == '--write':
        with open(doc, 'w') as f:
            f.write(head + BEGIN + '\n' + made + END + tail)
    elif mode == '--check':
        if current.strip('\n') != made.strip('\n'):
            sys.exit('%s: the register-convention list differs from regconv.inc '
                     '(scripts/regconv_list.py ROOT --write)' % doc)
    else:
        sys.exit('unknown mode ' + mode)


if __name__ == '__main__':
    main()
