#!/usr/bin/env python3
"""An independent model of the script VM's integer operators.

Usage: vm_model.py SEED COUNT
Prints COUNT random stack programs, one a line: the expected result, then the program's tokens:
  p<value>   push a signed 32-bit value
  <name>     an operator (Add, Sub, ..., Neg, Com, Not, Dup)
The program leaves exactly one value, the result. Values are signed 32-bit two's complement;
division truncates toward zero, with x / 0 = 0, x / -1 = -x, and x % b = 0 for b in -1, 0, 1.
"""
import random
import sys


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def div(a, b):
    if b == 0:
        return 0
    if b == -1:
        return s32(-a)
    q = abs(a) // abs(b)
    return s32(q if (a < 0) == (b < 0) else -q)


def mod(a, b):
    if b in (-1, 0, 1):
        return 0
    r = abs(a) % abs(b)
    return r if a >= 0 else -r


BINARY = {
    "Add": lambda a, b: s32(a + b),
    "Sub": lambda a, b: s32(a - b),
    "Mul": lambda a, b: s32(a * b),
    "Div": div,
    "Mod": mod,
    "And": lambda a, b: s32(a & b),
    "Or": lambda a, b: s32(a | b),
    "Xor": lambda a, b: s32(a ^ b),
    "Sar": lambda a, b: a >> (b & 31),
    "Shl": lambda a, b: s32(a << (b & 31)),
    "LogicalAnd": lambda a, b: int(a != 0 and b != 0),
    "LogicalOr": lambda a, b: int(a != 0 or b != 0),
    "Lt": lambda a, b: int(a < b),
    "Le": lambda a, b: int(a <= b),
    "Gt": lambda a, b: int(a > b),
    "Ge": lambda a, b: int(a >= b),
    "Eq": lambda a, b: int(a == b),
    "Ne": lambda a, b: int(a != b),
}
UNARY = {
    "Neg": lambda a: s32(-a),
    "Com": lambda a: s32(~a),
    "Not": lambda a: int(a == 0),
}
INTERESTING = [0, 1, -1, 2, -2, 31, 32, 33, 127, -128, 128, 0x7FFFFFFF, -0x80000000, 0x10000, -0x10000]


def value(rng):
    if rng.random() < 0.5:
        return rng.choice(INTERESTING)
    return s32(rng.getrandbits(32)) >> rng.randrange(32)


def program(rng):
    tokens, stack = [], []
    for _ in range(rng.randrange(2, 40)):
        r = rng.random()
        if len(stack) < 2 or r < 0.3:
            v = value(rng)
            tokens.append("p%d" % v)
            stack.append(v)
        elif r < 0.4:
            name = rng.choice(sorted(UNARY))
            tokens.append(name)
            stack.append(UNARY[name](stack.pop()))
        elif r < 0.45:
            tokens.append("Dup")
            stack.append(stack[-1])
        else:
            name = rng.choice(sorted(BINARY))
            b, a = stack.pop(), stack.pop()
            tokens.append(name)
            stack.append(BINARY[name](a, b))
    while len(stack) > 1:
        name = rng.choice(sorted(BINARY))
        b, a = stack.pop(), stack.pop()
        tokens.append(name)
        stack.append(BINARY[name](a, b))
    return stack[0], tokens


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        result, tokens = program(rng)
        print(result, " ".join(tokens))


if __name__ == "__main__":
    main()
