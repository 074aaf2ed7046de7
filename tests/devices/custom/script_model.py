#!/usr/bin/python3
# An independent model of the device-script expression language: random expression trees, printed
# as script text the way the language groups them (one precedence level groups from the right,
# so a left operand of the same level needs parentheses), and their values under the language's
# arithmetic (32-bit wrap-around, division by -1 negates, remainders by -1 and 1 are 0, shift
# counts taken & 31, && and || yield the deciding operand).
#
# Usage: script_model.py SEED COUNT
# Each line: value <TAB> constant text <TAB> text with locals <TAB> local initial values.
import random
import sys

LEVELS = {
    '*': 25, '/': 25, '%': 25,
    '+': 23, '-': 23,
    '<<': 21, '>>': 21,
    '&': 19, '^': 17, '|': 15,
    '<': 13, '<=': 13, '>': 13, '>=': 13,
    '==': 11, '!=': 11,
    '&&': 9, '||': 7,
}
UNARY = ['-', '~', '!', '+']


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


class DivZero(Exception):
    pass


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def binary(op, a, b):
    if op == '+': return s32(a + b)
    if op == '-': return s32(a - b)
    if op == '*': return s32(a * b)
    if op == '/':
        if b == 0: raise DivZero()
        if b == -1: return s32(-a)
        return s32(trunc_div(a, b))
    if op == '%':
        if b == 0: raise DivZero()
        if b in (1, -1): return 0
        return s32(a - trunc_div(a, b) * b)
    if op == '<<': return s32(a << (b & 31))
    if op == '>>': return s32(a >> (b & 31))
    if op == '&': return s32(a & b)
    if op == '^': return s32(a ^ b)
    if op == '|': return s32(a | b)
    if op == '<': return int(a < b)
    if op == '<=': return int(a <= b)
    if op == '>': return int(a > b)
    if op == '>=': return int(a >= b)
    if op == '==': return int(a == b)
    if op == '!=': return int(a != b)
    if op == '&&': return a if a == 0 else b
    if op == '||': return a if a != 0 else b
    raise ValueError(op)


def unary(op, a):
    if op == '-': return s32(-a)
    if op == '~': return s32(~a)
    if op == '!': return int(a == 0)
    return a


def gen(rng, depth):
    if depth <= 0 or rng.random() < 0.25:
        r = rng.random()
        if r < 0.3:
            v = rng.randrange(0, 1 << 32)
        elif r < 0.6:
            v = rng.randrange(0, 40)
        else:
            v = rng.choice([0, 1, 2, 31, 32, 33, 127, 128, 255, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF])
        return ('leaf', v)
    if rng.random() < 0.2:
        return ('unary', rng.choice(UNARY), gen(rng, depth - 1))
    return ('binary', rng.choice(list(LEVELS)), gen(rng, depth - 1), gen(rng, depth - 1))


def evaluate(node):
    if node[0] == 'leaf':
        return s32(node[1])
    if node[0] == 'unary':
        return unary(node[1], evaluate(node[2]))
    # Both sides are always evaluated, so a zero divisor anywhere rejects the tree.
    a = evaluate(node[2])
    b = evaluate(node[3])
    return binary(node[1], a, b)


def literal(rng, v):
    r = rng.random()
    if r < 0.5:
        return str(v)
    if r < 0.75:
        return rng.choice(['0x', '0X']) + format(v, rng.choice(['x', 'X']))
    # "$" and hex digits, with a leading 0 so that no digit run reads as a name.
    return '$' + '0' + format(v, 'x')


class Printer:
    def __init__(self, rng, with_locals):
        self.rng = rng
        self.with_locals = with_locals
        self.inits = []

    def sp(self):
        return ' ' if self.rng.random() < 0.5 else ''

    # The node's text, and whether it is wrapped in parentheses as a whole.
    def text(self, node):
        t = self.bare(node)
        if self.rng.random() < 0.1:
            return '(' + self.sp() + t + self.sp() + ')', True
        return t, False

    def bare(self, node):
        rng = self.rng
        if node[0] == 'leaf':
            if self.with_locals and rng.random() < 0.7:
                name = 'a%d' % len(self.inits)
                self.inits.append(s32(node[1]))
                return name
            return literal(rng, node[1])
        if node[0] == 'unary':
            inner, wrapped = self.text(node[2])
            if node[2][0] == 'binary' and not wrapped:
                inner = '(' + inner + ')'
            gap = ' ' if (inner[0] == node[1] and node[1] in '+-') else self.sp()
            return node[1] + gap + inner
        op = node[1]
        level = LEVELS[op]
        left, left_wrapped = self.text(node[2])
        right, right_wrapped = self.text(node[3])
        if node[2][0] == 'binary' and LEVELS[node[2][1]] <= level and not left_wrapped:
            left = '(' + left + ')'
        if node[3][0] == 'binary' and LEVELS[node[3][1]] < level and not right_wrapped:
            right = '(' + right + ')'
        gap = ' ' if (op in ('+', '-') and right[0] == op) else self.sp()
        return left + self.sp() + op + gap + right


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2])
    rng = random.Random(seed)
    made = 0
    while made < count:
        tree = gen(rng, rng.randrange(1, 7))
        try:
            value = evaluate(tree)
        except DivZero:
            continue
        const_text = Printer(rng, False).text(tree)[0]
        p = Printer(rng, True)
        local_text = p.text(tree)[0]
        print('%d\t%s\t%s\t%s' % (value, const_text, local_text, ' '.join(str(v) for v in p.inits)))
        made += 1


if __name__ == '__main__':
    main()
