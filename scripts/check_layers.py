#!/usr/bin/env python3
"""Checks the include edges of the runtime's sources against scripts/layers.txt.

    check_layers.py [ROOT [LAYERS]]

ROOT is the tree (default: the parent of this script's folder), LAYERS the allowed list
(default: layers.txt beside this script). Every file under ROOT/src/SUBSYSTEM/ is read;
an include "B/..." of another subsystem B must be allowed for SUBSYSTEM, an operating-system
header may be included only under platform, and a header named NAME_internal.h only by its
own subsystem. Prints each offence as FILE:LINE and exits 1 when there is one, 0 otherwise.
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
    allowed = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            if ':' not in line:
                sys.exit('%s:%d: expected "subsystem: allowed ..."' % (path, number))
            name, rest = line.split(':', 1)
            allowed[name.strip()] = set(rest.split())
    return allowed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    layers = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, 'layers.txt')
    allowed = read_layers(layers)
    src = os.path.join(root, 'src')
    subsystems = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    offences = []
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
                    elif target not in allowed[sub]:
                        offences.append('%s: %s may not include %s ("%s")'
                                        % (where, sub, target, header))
    for o in offences:
        print(o)
    return 1 if offences else 0


if __name__ == '__main__':
    sys.exit(main())
