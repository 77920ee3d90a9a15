#!/usr/bin/env python3
"""Checks the include edges of the runtime's sources against scripts/layers.txt.

    check_layers.py [ROOT [LAYERS]]

ROOT is the tree (default: the parent of this script's folder), LAYERS the allowed list
(default: layers.txt beside this script). LAYERS names the subsystems bottom up, one line
each: "A: B C" lets files of A include headers of B and C, which must stand on earlier
lines; an edge to a later line (upwards) is allowed only when written "^B". A line
"any: S/H.h ..." names catalogue headers (tables of constants that include nothing of the
runtime but their own .inc files) that every subsystem may include.

Every file under ROOT/src/SUBSYSTEM/ is read; an include "B/..." of another subsystem B
must be allowed for SUBSYSTEM, an operating-system header may be included only under
platform, and a header named NAME_internal.h only by its own subsystem. An upward edge
written down but no longer used is an offence too, so that the list only shrinks towards
the layers. Prints each offence as FILE:LINE and exits 1 when there is one, 0 otherwise.
"""
import os
import re
import sys

# Headers of the operating system rather than of C or C++: POSIX, Linux, the dynamic
# loader, iconv, X.
OS_HEADERS = {
    'unistd.h', 'dlfcn.h', 'pthread.h', 'iconv.h', 'fcntl.h', 'signal.h', 'dirent.h',
    'semaphore.h', 'termios.h', 'pwd.h', 'grp.h', 'glob.h', 'fnmatch.h', 'langinfo.h',
    'poll.h', 'sched.h', 'spawn.h', 'elf.h', 'link.h', 'ucontext.h', 'syslog.h', 'netdb.h',
}
OS_PREFIXES = ('sys/', 'linux/', 'asm/', 'X11/', 'arpa/', 'netinet/', 'bits/')
INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_layers(path):
    """Answers (order, allowed, upward, catalogues, offences of the list itself)."""
    order, allowed, upward, catalogues, offences = [], {}, {}, set(), []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            if ':' not in line:
                sys.exit('%s:%d: expected "subsystem: allowed ..."' % (path, number))
            name, rest = line.split(':', 1)
            name = name.strip()
            if name == 'any':
                catalogues.update(rest.split())
                continue
            below = set(order)
            allowed[name], upward[name] = set(), set()
            for word in rest.split():
                if word.startswith('^'):
                    upward[name].add(word[1:])
                elif word in below:
                    allowed[name].add(word)
                else:
                    offences.append('%s:%d: %s may include %s only upwards, written "^%s"'
                                    % (path, number, name, word, word))
            order.append(name)
    for name, ups in upward.items():
        for up in ups:
            if up in order and order.index(up) < order.index(name):
                offences.append('%s: %s marks %s as upward, which stands below it'
                                % (path, name, up))
    return order, allowed, upward, catalogues, offences


def check_catalogue(root, header, offences):
    """A catalogue header includes standard headers and its own .inc files only."""
    path = os.path.join(root, 'src', header)
    if not os.path.isdir(os.path.join(root, 'src', header.split('/', 1)[0])):
        return
    if not os.path.isfile(path):
        offences.append('catalogue header %s not found' % header)
        return
    sub = header.split('/', 1)[0]
    with open(path, errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m and m.group(1) == '"' and not (m.group(2).startswith(sub + '/') and
                                                m.group(2).endswith('.inc')):
                offences.append('src/%s:%d: catalogue header includes "%s"'
                                % (header, number, m.group(2)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    layers = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, 'layers.txt')
    order, allowed, upward, catalogues, offences = read_layers(layers)
    for header in sorted(catalogues):
        check_catalogue(root, header, offences)
    src = os.path.join(root, 'src')
    subsystems = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    used_upward = set()
    for sub in subsystems:
        if sub not in allowed:
            offences.append('src/%s: subsystem missing from %s' % (sub, layers))
            continue
        folder = os.path.join(src, sub)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                continue
            with open(path, errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    where = 'src/%s/%s:%d' % (sub, name, number)
                    kind, header = m.groups()
                    if kind == '<':
                        if sub != 'platform' and (header in OS_HEADERS or
                                                  header.startswith(OS_PREFIXES)):
                            offences.append('%s: operating-system header <%s> outside platform'
                                            % (where, header))
                        continue
                    target = header.split('/', 1)[0] if '/' in header else sub
                    if target not in subsystems or target == sub:
                        continue
                    if header.endswith('_internal.h'):
                        offences.append('%s: private header "%s" of %s' % (where, header, target))
                    elif header in catalogues or target in allowed[sub]:
                        pass
                    elif target in upward[sub]:
                        used_upward.add((sub, target))
                    else:
                        offences.append('%s: %s may not include %s ("%s")'
                                        % (where, sub, target, header))
    for sub in order:
        for up in sorted(upward[sub]):
            if (sub, up) not in used_upward and sub in subsystems:
                offences.append('%s: the upward edge %s -> %s is no longer used: remove it'
                                % (layers, sub, up))
    for o in offences:
        print(o)
    return 1 if offences else 0


if __name__ == '__main__':
    sys.exit(main())
