"""The cartridge mapper window's list order, as the window's rules give it, for cases read as
JSON from stdin:

    {"modes": {"<mode>": {"car": N, "is5200": B, "name": S}, ...},   modes 1..106
     "carToMode": [mode of .CAR number 0, 1, ..., 160],
     "cases": [{"detected": [...], "recommended": R, "showAll": B}, ...]}

Prints one JSON list per case: the modes in display order. The recommended modes come first,
then (when they all belong to one machine family, 5200 or computer) the other modes of that
family, then the rest; each group by .CAR number, and the modes without one after them by name.
"""
import json
import sys

LAST_MODE = 106
UNKNOWN = 23


def display_list(case, modes, car_to_mode):
    shown = list(case['detected'])
    if case['showAll']:
        present = {0, UNKNOWN} | {m for m in shown if m <= LAST_MODE}
        for m in car_to_mode:
            if m and m not in present:
                present.add(m)
                shown.append(m)
        shown += [m for m in range(1, LAST_MODE + 1) if m not in present]

    def key(m):
        car = modes[str(m)]['car'] or 1000
        return (car, modes[str(m)]['name'].encode() if car == 1000 else b'')

    def family(m):
        return modes[str(m)]['is5200']

    n = min(case['recommended'], len(shown))
    head = sorted(shown[:n], key=key)
    rest = shown[n:]
    if case['recommended'] and n and all(family(m) == family(head[0]) for m in head):
        same = [m for m in rest if family(m) == family(head[0])]
        other = [m for m in rest if family(m) != family(head[0])]
        return head + sorted(same, key=key) + sorted(other, key=key)
    return head + sorted(rest, key=key)


def main():
    data = json.load(sys.stdin)
    for case in data['cases']:
        print(json.dumps(display_list(case, data['modes'], data['carToMode']), separators=(',', ':')))


if __name__ == '__main__':
    main()
