#!/usr/bin/env python3
"""An independent model of the history tree builder, checked against the builder's tree.

  historybuilder_model.py INSNS TREE [nocalls] [nointerrupts] [noloops]

INSNS holds one classified instruction a line, "PC FLAGS STACK OPCODE PUSHES" in hex; TREE the
builder's tree, one node a line: two blanks of indentation per level, then "insn FIRST COUNT",
"repeat ITERATIONS PERIOD", "interrupt FIRST" or "label TEXT". The model builds the tree from
the instructions by the rules of nesting by stack level, call and interrupt nodes, and loop
folding (three matching periods, a window of 2,730 instructions, 16 candidates, a ring of
8,192 instructions) and prints the first difference; exits 1 when the trees differ."""

import sys

RING = 8192
WINDOW = 2730


class Node:
    def __init__(self, kind, v1=0, v2=1, text=""):
        self.kind, self.v1, self.v2, self.text = kind, v1, v2, text
        self.parent = None
        self.children = []

    def lines(self):
        return self.v2 if self.kind == "insn" else 1


def insert(parent, after, node):
    node.parent = parent
    index = parent.children.index(after) + 1 if after is not None else 0
    parent.children.insert(index, node)
    return node


def last(node):
    return node.children[-1] if node.children else None


def prev_sibling(node):
    siblings = node.parent.children
    i = siblings.index(node)
    return siblings[i - 1] if i else None


def next_sibling(node):
    siblings = node.parent.children
    i = siblings.index(node)
    return siblings[i + 1] if i + 1 < len(siblings) else None


class Builder:
    def __init__(self, calls=True, interrupts=True, loops=True):
        self.root = Node("label", text="")
        self.calls, self.interrupts, self.loops = calls, interrupts, loops
        self.next = 1
        self.reset = 1
        self.keysum = 0
        self.last_period = 0
        self.level = 255
        self.slots = [None] * 256
        self.keys = [0] * RING
        self.sums = [0] * RING
        self.same_pc = [0] * RING
        self.node_ring = [None] * RING
        self.repeat_ring = [None] * RING
        self.latest = [0] * 65536

    def add(self, pc, flags, s, opcode, pushes):
        i = self.next
        index = i - 1
        if s != self.level:
            d = (self.level - s) & 0xFF
            if d < 14:
                for k in range(d):
                    self.slots[(s + k) & 0xFF] = None
            else:
                for k in range((s - self.level) & 0xFF):
                    self.slots[(self.level + k) & 0xFF] = None
            self.level = s
        slot = self.slots[s]
        if slot is None:
            parent, depth = self.root, 0
            for k in range(1, 15):
                above = self.slots[(s + k) & 0xFF]
                if above is not None:
                    parent, depth = above
                    break
            interrupt = flags & 1
            opens = self.interrupts if interrupt else self.calls
            if opens and depth > 63:
                self.slots = [None] * 256
                parent, self.reset, depth = self.root, self.next, 0
            node = parent
            if opens:
                if interrupt:
                    node = insert(parent, last(parent), Node("interrupt", index, 1))
                elif not parent.children:
                    node = insert(parent, None, Node("label", text="Subroutine call"))
                elif last(parent).lines() > 1:
                    caller = last(parent)
                    call_index = caller.v1 + caller.v2 - 1
                    caller.v2 -= 1
                    node = insert(parent, caller, Node("insn", call_index, 1))
                    self.node_ring[(call_index + 1) % RING] = node
                else:
                    node = last(parent)
                depth += 1
            slot = (node, depth)
            self.slots[s] = slot
        node = slot[0]
        if flags & 2:
            self.slots[(s - 1) & 0xFF] = None
            self.slots[(s - 2) & 0xFF] = None
            self.level = (s - 2) & 0xFF
        for k in range(1, pushes + 1):
            self.slots[(self.level - k) & 0xFF] = slot
        self.level = (self.level - pushes) & 0xFF
        tail = last(node)
        if tail is not None and tail.kind == "insn" and not tail.children:
            tail.v2 += 1
            insn = tail
        else:
            insn = insert(node, tail, Node("insn", index, 1))
        self.last_node = insn
        key = (opcode * 0x1000000 + pc) & 0xFFFFFFFF
        if self.loops:
            self.sums[i % RING] = self.keysum
            if not self.fold(i, key, pc, node, insn):
                self.last_period = 0
        self.same_pc[i % RING] = self.latest[pc & 0xFFFF]
        self.latest[pc & 0xFFFF] = i
        self.node_ring[i % RING] = self.last_node
        self.repeat_ring[i % RING] = None
        self.keysum = (self.keysum + key) & 0xFFFFFFFF
        self.keys[i % RING] = key
        self.next = i + 1

    def key(self, n):
        return self.keys[n % RING]

    def adopt(self, top, bottom, repeat):
        for q in range(top, bottom - 1, -1):
            self.node_ring[q % RING] = repeat
            pc = self.key(q) & 0xFFFF
            if self.latest[pc] == q:
                self.latest[pc] = self.same_pc[q % RING]

    def fold(self, i, key, pc, parent, insn):
        start_w = self.reset if i <= self.reset + WINDOW else i - WINDOW
        j = self.latest[pc & 0xFFFF]
        tries = 0
        while tries < 16 and start_w <= j < i:
            candidate = j
            j = self.same_pc[j % RING]
            tries += 1
            if self.key(candidate) != key:
                continue
            jj = candidate
            p = i - jj
            m = p % RING
            k = jj - p
            sums = self.sums
            if m >= 2 and self.key(jj + 1) != self.key(k + 1):
                continue
            if (self.keysum - sums[jj % RING]) & 0xFFFFFFFF != (sums[jj % RING] - sums[k % RING]) & 0xFFFFFFFF:
                continue
            if m >= 2 and self.last_period < m - 1 and any(self.key(jj + t) != self.key(k + t) for t in range(1, m)):
                continue
            first = insn
            if m >= 2:
                first = self.node_ring[(jj + 1) % RING]
                if first is None or first.parent is not parent:
                    continue
            existing = self.repeat_ring[(i - 2 * m) % RING]
            if existing is not None:
                if existing.parent is not parent:
                    continue
                if existing.v2 == m:
                    if first is existing:
                        continue
                    if m >= 2:
                        self.adopt(i - 1, i - m + 1, existing)
                    self.apply(i, p, m, existing, first, parent)
                    return True
            third = k - p + 1
            if (sums[(jj + 1) % RING] + sums[third % RING]) & 0xFFFFFFFF != (2 * sums[(k + 1) % RING]) & 0xFFFFFFFF:
                continue
            if m >= 2 and any(self.key(third + t) != self.key(k + 1 + t) for t in range(m - 1)):
                continue
            start = self.node_ring[(i - 2 * m + 1) % RING]
            if start is None or start.parent is not parent:
                continue
            start_index = (i - 2 * m) & 0xFFFFFFFF
            if start.kind == "insn" and start.v1 != start_index:
                if not start.children and (start_index - start.v1) & 0xFFFFFFFF < start.v2:
                    rest = Node("insn", start_index, start.v1 + start.v2 - start_index)
                    start.v2 = start_index - start.v1
                    insert(parent, start, rest)
                    start = rest
                else:
                    start = next_sibling(start)
                if start is None:
                    continue
            repeat = insert(parent, prev_sibling(start), Node("repeat", 1, m))
            self.adopt(i - 1, i - 2 * m + 1, repeat)
            self.apply(i, p, m, repeat, start, parent)
            return True
        return False

    def apply(self, i, p, m, repeat, start, parent):
        self.repeat_ring[(i - p) % RING] = repeat
        repeat.v1 += 1
        previous = last(repeat)
        at = parent.children.index(start)
        moved = parent.children[at:]
        del parent.children[at:]
        for node in moved:
            node.parent = repeat
        repeat.children.extend(moved)
        if (previous is not None and previous.kind == "insn" and not previous.children and start.kind == "insn"
                and not start.children):
            previous.v2 += start.v2
            repeat.children.remove(start)
            start.parent = None
        self.last_node = repeat
        self.last_period = m


def dump(node, depth, out):
    for child in node.children:
        pad = "  " * depth
        if child.kind == "insn":
            out.append("%sinsn %d %d" % (pad, child.v1, child.v2))
        elif child.kind == "repeat":
            out.append("%srepeat %d %d" % (pad, child.v1, child.v2))
        elif child.kind == "interrupt":
            out.append("%sinterrupt %d" % (pad, child.v1))
        else:
            out.append("%slabel %s" % (pad, child.text))
        dump(child, depth + 1, out)


def main():
    options = set(sys.argv[3:])
    builder = Builder("nocalls" not in options, "nointerrupts" not in options, "noloops" not in options)
    with open(sys.argv[1]) as f:
        for line in f:
            pc, flags, s, opcode, pushes = (int(v, 16) for v in line.split())
            builder.add(pc, flags, s, opcode, pushes)
    expected = []
    dump(builder.root, 0, expected)
    with open(sys.argv[2]) as f:
        got = [line.rstrip("\n") for line in f]
    for n, (a, b) in enumerate(zip(expected, got)):
        if a != b:
            print("line %d differs:\n  model:   %r\n  builder: %r" % (n + 1, a, b))
            print("\n".join(expected[max(0, n - 5):n + 5]))
            sys.exit(1)
    if len(expected) != len(got):
        print("model %d lines, builder %d lines" % (len(expected), len(got)))
        sys.exit(1)
    print("%d nodes match" % len(expected))


if __name__ == "__main__":
    main()
