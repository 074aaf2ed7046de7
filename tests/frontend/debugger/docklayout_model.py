#!/usr/bin/python3
"""An independent model of the debugger's dock layout.

  docklayout_model.py default W H       the default layout's seven splits for a W x H host
  docklayout_model.py section FILE W H  the tree of a saved layout-file section, laid out

Prints one "window x y w h" line per docked window (by name for the default layout, by the id
written in the section otherwise). Ratios are single-precision floats; a split of length L
leaves a 4-pixel gap and gives its first child floor(avail * share + 0.5) pixels of
avail = L - 4, the second the rest.
"""
import math
import struct
import sys

GAP = 4.0


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


class Node:
    def __init__(self, ident, parent=0):
        self.id, self.parent, self.children, self.split_y, self.share = ident, parent, None, False, 0.5
        self.windows = []


def layout(node, x, y, w, h, nodes, out):
    if not node.children:
        for win in node.windows:
            out.append((win, x, y, w, h))
        return
    length = h if node.split_y else w
    avail = f32(max(0.0, length - GAP))
    first = math.floor(f32(f32(avail * node.share) + 0.5))
    second = f32(avail - first)
    a, b = (nodes[c] for c in node.children)
    if node.split_y:
        layout(a, x, y, w, first, nodes, out)
        layout(b, x, y + first + GAP, w, second, nodes, out)
    else:
        layout(a, x, y, first, h, nodes, out)
        layout(b, x + first + GAP, y, second, h, nodes, out)


def default(w, h):
    nodes = {}
    counter = [0]

    def new(parent=0):
        counter[0] += 1
        nodes[counter[0]] = Node(counter[0], parent)
        return nodes[counter[0]]

    root = new()

    def split(node, direction, ratio):
        """Returns (node on the direction's side, the other node)."""
        r = f32(ratio)
        first_side = direction in ('left', 'up')
        node.split_y = direction in ('up', 'down')
        node.share = r if first_side else f32(1.0 - r)
        a, b = new(node.id), new(node.id)
        node.children = (a.id, b.id)
        return (a, b) if first_side else (b, a)

    bottom, main = split(root, 'down', 0.19)
    disasm, rest = split(main, 'right', 0.24)
    display, right = split(rest, 'left', 0.52)
    col_b, col_a = split(right, 'right', 0.29)
    watch, memory = split(col_a, 'down', 0.29)
    lower_b, history = split(col_b, 'down', 0.5)
    callstack, regs = split(lower_b, 'down', 0.46)
    for node, name in ((display, 'Display'), (bottom, 'Console'), (memory, 'Memory 1'), (watch, 'Watch 1'),
                       (regs, 'Registers'), (callstack, 'Call Stack'), (history, 'History'),
                       (disasm, 'Disassembly')):
        node.windows.append(name)
    out = []
    layout(root, 0.0, 0.0, w, h, nodes, out)
    return out


def section(path, w, h):
    nodes, slots, roots = {}, {}, []
    for line in open(path):
        fields = dict(item.split('=', 1) for item in line.strip().split(',') if '=' in item)
        if 'Node' in fields and 'Parent' in fields:
            n = Node(int(fields['Node'], 16), int(fields['Parent'], 16))
            n.split_y = fields['Split'] == 'Y'
            n.share = f32(float(fields['Ratio']))
            nodes[n.id] = n
            slots[n.id] = int(fields['Slot'])
            if not n.parent:
                roots.append(n)
        elif 'Window' in fields:
            nodes[int(fields['Node'], 16)].windows.append('0x%08X' % int(fields['Window'], 16))
    for n in nodes.values():
        if n.parent:
            p = nodes[n.parent]
            kids = list(p.children or (0, 0))
            kids[slots[n.id]] = n.id
            p.children = tuple(kids)
    out = []
    for root in roots:
        layout(root, 0.0, 0.0, w, h, nodes, out)
    return out


def main():
    if sys.argv[1] == 'default':
        out = default(float(sys.argv[2]), float(sys.argv[3]))
    else:
        out = section(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
    for win, x, y, w, h in sorted(out):
        print('%s %d %d %d %d' % (win, x, y, w, h))


main()
