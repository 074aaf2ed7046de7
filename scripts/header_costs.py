#!/usr/bin/env python3
"""Ranks the project's headers by what they cost the whole build.

    python3 scripts/header_costs.py build-rel [--top 40] [--all-units]

Reads the build's compile_commands.json (a non-unity build, such as the optimised one, so that
every source file is a unit of its own), preprocesses every unit with `g++ -H` to find which
project headers it includes (directly or not), then preprocesses each header that at least two
units include on its own (`#include <header>` alone, -E -P) and counts the non-blank lines:
the header's own cost, its standard headers included. Prints the headers by includers x cost,
with the heavy standard headers each includes directly. Tests are left out unless --all-units
is given: they are compiled with the precompiled header, which holds the standard headers.

Two more figures measure a change: the sum of the preprocessed lines of the units (--lines) and
the same for named units (--lines FILE...).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

HEAVY = set(
    'algorithm any array atomic bitset chrono condition_variable deque filesystem fstream functional '
    'iomanip iostream istream list map memory mutex numeric optional ostream random regex set span '
    'sstream string string_view thread tuple unordered_map unordered_set variant vector'.split())


def unit_args(entry, mode):
    """The unit's compile command turned into a preprocessing one; mode is the flags to add."""
    args = shlex.split(entry['command']) if 'command' in entry else list(entry['arguments'])
    out, skip = [], 0
    for i, a in enumerate(args):
        if skip:
            skip -= 1
            continue
        if a in ('-o', '-MF', '-MT'):
            skip = 1
            continue
        if a == '-include' and i + 1 < len(args) and 'cmake_pch' in args[i + 1]:
            skip = 1
            continue
        if a in ('-c', '-MD', '-Winvalid-pch') or a.startswith('-fsanitize'):
            continue
        out.append(a)
    return out[:1] + mode + out[1:]


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('build')
    ap.add_argument('--top', type=int, default=40)
    ap.add_argument('--all-units', action='store_true')
    ap.add_argument('--lines', nargs='*', help='print preprocessed lines of all (or the named) units')
    ap.add_argument('-j', type=int, default=2)
    opt = ap.parse_args()

    root = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(root) + '/'
    db = json.load(open(os.path.join(opt.build, 'compile_commands.json')))
    units = [e for e in db if e['file'].startswith(root) and (opt.all_units or '/tests/' not in e['file'])]
    pool = concurrent.futures.ThreadPoolExecutor(opt.j)

    if opt.lines is not None:
        if opt.lines:
            wanted = {os.path.abspath(f) for f in opt.lines}
            units = [e for e in units if e['file'] in wanted]

        def count(e):
            r = run(unit_args(e, ['-E', '-P']), e['directory'])
            return e['file'], sum(1 for ln in r.stdout.split('\n') if ln.strip())

        total = 0
        for f, n in sorted(pool.map(count, units), key=lambda x: x[0]):
            total += n
            if opt.lines:
                print(f'{n:9d} {os.path.relpath(f, root)}')
        print(f'{total:9d} lines in {len(units)} units')
        return

    def includes(e):
        r = run(unit_args(e, ['-E', '-H', '-o', '/dev/null']), e['directory'])
        seen = set()
        for ln in r.stderr.split('\n'):
            m = re.match(r'^\.+ (.*)$', ln)
            if m:
                p = os.path.normpath(os.path.join(e['directory'], m.group(1)))
                if p.startswith(root) and '/build' not in p[len(root):].split('/')[0]:
                    seen.add(os.path.relpath(p, root))
        return seen

    includers = {}
    for seen in pool.map(includes, units):
        for h in seen:
            includers[h] = includers.get(h, 0) + 1

    flags = [a for a in unit_args(units[0], []) if a.startswith(('-I', '-std', '-D'))]
    compiler = unit_args(units[0], [])[0]

    def cost(h):
        src = f'#include <{h}>\n'
        r = subprocess.run([compiler, '-x', 'c++', '-E', '-P', *flags, '-I' + root, '-'], input=src,
                           capture_output=True, text=True, cwd=root)
        heavy = []
        for ln in open(os.path.join(root, h), errors='replace'):
            m = re.match(r'\s*#\s*include\s*<([a-z_]+)>', ln)
            if m and m.group(1) in HEAVY:
                heavy.append(m.group(1))
        return h, sum(1 for ln in r.stdout.split('\n') if ln.strip()), heavy

    headers = [h for h, n in includers.items() if n >= 2 and not h.endswith('.cpp')]
    rows = [(includers[h] * c, includers[h], c, h, heavy) for h, c, heavy in pool.map(cost, headers)]
    print(f'{len(units)} units; includers x lines, includers, lines of the header alone, header, heavy includes')
    for score, n, c, h, heavy in sorted(rows, reverse=True)[:opt.top]:
        print(f'{score:10d} {n:5d} {c:7d} {h}  {" ".join(heavy)}')


if __name__ == '__main__':
    sys.exit(main())
