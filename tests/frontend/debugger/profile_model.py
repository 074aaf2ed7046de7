#!/usr/bin/python3
"""An independent model of the CPU Profile tab's Instructions profile (python3 stdlib).

    profile_model.py HISTORY LABELS CSV

HISTORY: as chromecalls_model.py reads it, each instruction line followed by its unhalted cycle
as an eighth number; LABELS as chromecalls_model.py reads them (the handlers from irq on). CSV:
the tab's "Copy As CSV" text of the whole trace in the Instructions mode. Every instruction that has a successor counts once at its address, with the cycles to
the successor's (all of them, and those the CPU ran); the CSV's rows summed per address (over
the interrupt contexts) must be the same, the handlers' code counted as "Interrupt" and the
rest as "Main", and the shares must add up to 100%. Prints a summary
and exits 0, or prints the first differences and exits 1.
"""
import csv
import re
import sys


def main():
    history, labels_path, csv_path = sys.argv[1:4]
    with open(labels_path) as f:
        labels = {name: int(address, 16) for name, address in (line.split() for line in f)}
    with open(history) as f:
        f.readline()
        entries = [[int(v) for v in line.split()] for line in f if line.strip()]
    want = {}
    for this, following in zip(entries, entries[1:]):
        pc = this[6]
        insns, clocks, unhalted = want.get(pc, (0, 0, 0))
        want[pc] = (insns + 1, clocks + ((following[0] - this[0]) & 0xFFFFFFFF),
                    unhalted + ((following[7] - this[7]) & 0xFFFFFFFF))
    with open(csv_path, newline='') as f:
        rows = list(csv.reader(f))
    header = rows[0]
    got = {}
    failures = []
    share = 0.0
    for row in rows[1:]:
        r = dict(zip(header, row))
        if not re.fullmatch(r'\$?[0-9A-F]{4}', r['Address']):
            failures.append('address text %r' % r['Address'])
            continue
        pc = int(r['Address'].lstrip('$'), 16)
        thread = 'Interrupt' if pc >= labels['irq'] else 'Main'
        if r['Thread'] != thread:
            failures.append('%04X counted as %s' % (pc, r['Thread']))
        insns, clocks, unhalted = got.get(pc, (0, 0, 0))
        got[pc] = (insns + int(r['Insns']), clocks + int(r['Clocks']), unhalted + int(r['CPUClocks']))
        share += float(r['Insns%'].rstrip('%'))
    for pc in sorted(set(want) | set(got)):
        if want.get(pc) != got.get(pc):
            failures.append('%04X: model (insns, clocks, CPU clocks) %r, profile %r' % (pc, want.get(pc), got.get(pc)))
    if abs(share - 100) > 0.01 * len(rows) + 0.5:
        failures.append('instruction shares add up to %.2f%%' % share)
    for what in failures[:10]:
        print('FAILED: ' + what)
    print('addresses=%d insns=%d rows=%d' % (len(want), sum(v[0] for v in want.values()), len(rows) - 1))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
