"""The cheat search's candidates, from memory dumps and the searches made over them.

    cheatsearch_model.py STEPS

STEPS has one line per search: "MODE VALUE BITS DUMP", the mode (0 new snapshot, 1 unchanged,
2 changed, 3 down, 4 down or same, 5 up, 6 up or same, 7 equal to VALUE), the value as typed (its
leading hex digits count, as C's %x reads them; none read as 0), 8 or
16, and a file with the searched memory as it was at that search. Prints one line per search:
the number of candidates, then the first 250 in increasing order (decimal).
"""
import re
import sys


def word(mem, o):
    return mem[o] | mem[o + 1] << 8


def main():
    steps = [line.split() for line in open(sys.argv[1]) if line.strip()]
    candidates = set()
    previous = None
    for mode, value, bits, dump in steps:
        digits = re.match(r'\s*(?:0[xX])?([0-9A-Fa-f]+)', value)
        mode, value, wide = int(mode), int(digits.group(1), 16) if digits else 0, bits == '16'
        mem = open(dump, 'rb').read()
        n = len(mem)
        if wide:
            candidates.discard(n - 1)
        if mode == 0:
            candidates = set(range(n))
        else:
            def keep(o):
                cur = word(mem, o) if wide else mem[o]
                old = word(previous, o) if wide else previous[o]
                want = value & (0xFFFF if wide else 0xFF)
                return {1: cur == old, 2: cur != old, 3: cur < old, 4: cur <= old, 5: cur > old, 6: cur >= old,
                        7: cur == want}.get(mode, True)
            candidates = {o for o in candidates if (not wide or o <= n - 2) and keep(o)}
        previous = mem
        shown = sorted(candidates)[:250]
        print(' '.join(str(x) for x in [len(candidates)] + shown))


if __name__ == '__main__':
    main()
