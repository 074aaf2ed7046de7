#!/usr/bin/env python3
"""The equates of cc65's assembler include files (/usr/share/cc65/asminc), as "NAME VALUE"
lines in hexadecimal: each "NAME = expression" (or ":="), with $hex, %binary and decimal
numbers, names defined before and + - * operators; .include files are read in place. The first
definition of a name wins. Usage: ataridefs.py FILE.inc"""
import os
import re
import sys


def read(path, env, order):
    folder = os.path.dirname(path)
    with open(path, encoding='latin-1') as f:
        for raw in f:
            line = raw.split(';')[0].strip()
            inc = re.match(r'\.include\s+"([^"]+)"', line)
            if inc:
                read(os.path.join(folder, inc.group(1)), env, order)
                continue
            m = re.match(r'^([A-Za-z_][A-Za-z0-9_]*)\s*:?=\s*(.+)$', line)
            if not m or m.group(1) in env:
                continue
            expr = re.sub(r'\$([0-9A-Fa-f]+)', lambda n: str(int(n.group(1), 16)), m.group(2))
            expr = re.sub(r'%([01]+)', lambda n: str(int(n.group(1), 2)), expr)
            if not re.fullmatch(r'[A-Za-z0-9_+\-* ()]+', expr):
                continue
            try:
                env[m.group(1)] = int(eval(expr, {'__builtins__': {}}, dict(env)))
                order.append(m.group(1))
            except Exception:
                pass


def main():
    env, order = {}, []
    read(sys.argv[1], env, order)
    for name in order:
        print('%s %X' % (name, env[name]))


main()
