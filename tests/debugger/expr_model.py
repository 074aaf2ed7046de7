#!/usr/bin/python3
"""Independent model of the debugger's expression language.

Generates random texts (spaces, banks, prefixes, ternaries, unary chains, errors) in the three
number-base modes (0 decimal, 1 hex, 2 mixed) and prints, per text, what parsing and evaluating
it against the test fixture's machine gives:
    mode hex(text) V ok value       (ok 1: the value; ok 0: evaluation fails)
    mode hex(text) E hex(message)
An empty text is written "-". Usage: expr_model.py seed count
"""
import random
import sys

M32 = 0xFFFFFFFF

def s32(v):
    v &= M32
    return v - (1 << 32) if v & 0x80000000 else v

# The fixture's machine.
REGS = {'pc': 0x1234, 'a': 0x11, 'x': 0x22, 'y': 0x33, 's': 0xFD, 'p': 0x30}
MEM = {0x80: 0xFE, 0x81: 0xFF, 0x82: 0x7F, 0x83: 0x80, 0x1FE: 0x34, 0x1FF: 0x12}
TEMPS = [0, 0, 0, 0, 0, 0, 0, 7, 0, -3]
SYMBOLS = {'start': 0x600, 'abc': 0xD000, 'mod!label': 0x2000, 'PC': 0x9999}

SPACES = {'n': 0x10000000, 'v': 0x20000000, 'x': 0x30000000, 'r': 0x40000000,
          'rom': 0x50000000, 'cart': 0x60000000, 't': 0x80000000}
PREC = {'end': 0, '(': 2, ')': 0, '?': 4, ':': 5, 'or': 7, 'and': 9, '|': 11, '^': 13, '&': 15,
        '<': 17, '<=': 17, '>': 17, '>=': 17, '=': 17, '!=': 17, '+': 19, '-': 19,
        '*': 21, '/': 21, '%': 21, 'u!': 23, 'u-': 23, 'db': 23, 'dsb': 23, 'dsw': 23, 'dw': 23,
        'dsd': 23, 'u<': 23, 'u>': 23, 'hw': 23, 'space': 25}
BINARY = {'or', 'and', '|', '^', '&', '<', '<=', '>', '>=', '=', '!=', '+', '-', '*', '/', '%'}
ADDRESS_OPS = {'+', '-', '*', '&', '|', '^'}
VARS = {'pc', 'a', 'x', 'y', 's', 'p', 'read', 'write', 'hpos', 'vpos', 'address', 'value',
        'xbankreg', 'xbankcpu', 'xbankantic'}
AT_VARS = VARS | {'xpc', 'frame', 'clk', 'cclk', 'tapepos'}
DEREFS = {'db', 'dsb', 'dw', 'dsw', 'dsd'}
MAXDEPTH = 1000

class ParseError(Exception):
    pass

def isdigit(c): return '0' <= c <= '9'
def isalpha(c): return 'a' <= c.lower() <= 'z' and len(c) == 1 and c.isascii()
def isalnum(c): return isdigit(c) or isalpha(c)
def isxdigit(c): return isdigit(c) or 'a' <= c.lower() <= 'f'

def strtoul16(s, i):
    """C strtoul in base 16 from index i: (value, end index)."""
    j = i
    while j < len(s) and s[j] in ' \t\n\v\f\r':
        j += 1
    neg = False
    if j < len(s) and s[j] in '+-':
        neg = s[j] == '-'
        j += 1
    if s[j:j + 2].lower() == '0x' and j + 2 < len(s) and isxdigit(s[j + 2]):
        j += 2
    k = j
    v = 0
    while k < len(s) and isxdigit(s[k]):
        v = v * 16 + int(s[k], 16)
        k += 1
    if k == j:
        return 0, i
    v = min(v, (1 << 64) - 1)
    if neg:
        v = (-v) & ((1 << 64) - 1)
    return v, k

# Trees: ('const', v, hex, addr), ('var', name), ('temp', i), ('bin', op, l, r, addr),
# ('un', op, arg), ('space', tag, arg), ('tern', c, t, f)

def is_address(n):
    k = n[0]
    if k == 'const': return n[3]
    if k == 'bin': return n[4]
    if k == 'space': return True
    if k == 'var': return n[1] in ('xpc', 'tapepos')
    return False

def read_byte(v, machine):
    if not machine:
        return None
    a = v & M32
    if a >= 0xFF800000:
        a = (a + 0x800000) & M32
    return MEM.get(a & 0xFFFFFF, 0)

def read_n(v, n, machine):
    if not machine:
        return None
    r = 0
    for i in range(n):
        r |= read_byte(v + i, machine) << (8 * i)
    return r

def apply_bin(op, l, r):
    if op == 'or': return int(l != 0 or r != 0)
    if op == 'and': return int(l != 0 and r != 0)
    if op == '|': return s32(l | r)
    if op == '^': return s32(l ^ r)
    if op == '&': return s32(l & r)
    if op == '<': return int(l < r)
    if op == '<=': return int(l <= r)
    if op == '>': return int(l > r)
    if op == '>=': return int(l >= r)
    if op == '=': return int(l == r)
    if op == '!=': return int(l != r)
    if op == '+': return s32(l + r)
    if op == '-': return s32(l - r)
    if op == '*': return s32(l * r)
    if op == '/':
        if r == 0: return None
        if l == -2**31 and r == -1: return -2**31
        q = abs(l) // abs(r)
        return s32(q if (l < 0) == (r < 0) else -q)
    if op == '%':
        if r == 0: return None
        if r == -1: return 0
        m = abs(l) % abs(r)
        return m if l >= 0 else -m

def evaluate(n, machine):
    k = n[0]
    if k == 'const': return n[1]
    if k == 'temp': return TEMPS[n[1]] if machine else None
    if k == 'var':
        name = n[1]
        if not machine: return None
        if name == 'xpc': return REGS['pc']
        if name in REGS: return REGS[name]
        if name == 'ra':
            s = REGS['s']
            lo = read_byte(0x100 | ((s + 1) & 0xFF), machine)
            hi = read_byte(0x100 | ((s + 2) & 0xFF), machine)
            return (hi * 256 + lo + 1) & 0xFFFF
        return None  # access, beam, MMU and clock values are absent in the fixture
    if k == 'bin':
        l = evaluate(n[2], machine)
        r = evaluate(n[3], machine)
        if l is None or r is None: return None
        return apply_bin(n[1], l, r)
    if k == 'space':
        v = evaluate(n[2], machine)
        return None if v is None else s32((v & 0xFFFFFF) + n[1])
    if k == 'tern':
        c = evaluate(n[1], machine)
        if c is None: return None
        return evaluate(n[2] if c else n[3], machine)
    op = n[1]
    v = evaluate(n[2], machine)
    if v is None: return None
    if op == 'u!': return int(v == 0)
    if op == 'u-': return s32(-v)
    if op == 'u<': return v & 0xFF
    if op == 'u>': return (v >> 8) & 0xFF
    if op == 'hw': return None
    if op == 'db': return read_n(v, 1, machine)
    if op == 'dsb':
        b = read_n(v, 1, machine)
        return None if b is None else (b - 256 if b & 0x80 else b)
    if op == 'dw': return read_n(v, 2, machine)
    if op == 'dsw':
        w = read_n(v, 2, machine)
        return None if w is None else (w - 65536 if w & 0x8000 else w)
    if op == 'dsd':
        d = read_n(v, 4, machine)
        return None if d is None else s32(d)

INVERSE = {'<': '>=', '<=': '>', '>': '<=', '>=': '<', '=': '!=', '!=': '='}

def can_invert(n):
    if n[0] == 'bin' and n[1] in INVERSE: return True
    if n[0] == 'un' and n[1] == 'u!': return True
    if n[0] == 'bin' and n[1] in ('and', 'or'): return can_invert(n[2]) and can_invert(n[3])
    if n[0] == 'tern': return can_invert(n[2]) and can_invert(n[3])
    return False

def invert(n):
    if n[0] == 'bin' and n[1] in INVERSE: return ('bin', INVERSE[n[1]], n[2], n[3], False)
    if n[0] == 'un': return n[2]
    if n[0] == 'bin': return ('bin', 'or' if n[1] == 'and' else 'and', invert(n[2]), invert(n[3]), False)
    return ('tern', n[1], invert(n[2]), invert(n[3]))

def const_of(n, v):
    return n[0] == 'const' and n[1] == v

def optimize(n):
    k = n[0]
    if k == 'bin':
        op, l, r, addr = n[1], optimize(n[2]), optimize(n[3]), n[4]
        if l[0] == 'const' and r[0] == 'const':
            v = apply_bin(op, l[1], r[1])
            if v is not None:
                return ('const', v, l[2] or r[2], addr)
            return ('bin', op, l, r, addr)
        if op == 'and' and (const_of(l, 0) or const_of(r, 0)): return ('const', 0, False, False)
        if op == 'or' and ((l[0] == 'const' and l[1]) or (r[0] == 'const' and r[1])): return ('const', 1, False, False)
        if op == '+' and const_of(l, 0): return r
        if op == '+' and const_of(r, 0): return l
        if op == '-' and const_of(r, 0): return l
        if op == '-' and const_of(l, 0): return ('un', 'u-', r)
        if op == '*':
            if const_of(l, 0) or const_of(r, 1): return l
            if const_of(r, 0) or const_of(l, 1): return r
        return ('bin', op, l, r, addr)
    if k in ('un', 'space'):
        arg = optimize(n[2])
        if k == 'un' and n[1] == 'u!' and can_invert(arg):
            return invert(arg)
        node = (k, n[1], arg)
        if arg[0] == 'const':
            v = evaluate(node, False)
            if v is not None:
                return ('const', v, arg[2], False)
        return node
    if k == 'tern':
        c, t, f = optimize(n[1]), optimize(n[2]), optimize(n[3])
        if c[0] == 'const':
            return t if c[1] else f
        if c[0] == 'un' and c[1] == 'u!':
            c, t, f = c[2], f, t
        if t[0] == 'un' and t[1] == 'u!' and f[0] == 'un' and f[1] == 'u!':
            return ('un', 'u!', ('tern', c, t[2], f[2]))
        return ('tern', c, t, f)
    return n

def parse(text, mode, depth=0, has_context=True):
    default_hex = mode == 1
    untagged = mode in (1, 2)
    if untagged and text and isxdigit(text[0]):
        v, e = strtoul16(text, 0)
        if e == len(text):
            return ('const', s32(v), True, True)
        if text[e] in ":'":
            v2, e2 = strtoul16(text, e + 1)
            if e2 == len(text) and v <= 0xFF and v2 <= 0xFFFF:
                return ('const', s32(v * 0x10000 + v2 + (0x70000000 if text[e] == "'" else 0)), True, True)
    pos = 0
    n = len(text)

    def at(i):
        return text[i] if i < n else '\0'

    def number(base):
        nonlocal pos
        hexnum = base == 16
        ok = isxdigit if hexnum else isdigit
        v = 0
        while ok(at(pos)):
            v = (v * base + int(at(pos), 16)) & M32
            pos += 1
        sep = at(pos)
        if sep == ':' or (hexnum and sep == "'"):
            if v >= 0x100:
                raise ParseError('Bank too large')
            pos += 1
            off = 0
            while ok(at(pos)):
                off = (off * base + int(at(pos), 16)) & M32
                pos += 1
            if hexnum:
                off &= 0xFFFF
            v = v * 0x10000 + off + (0x70000000 if sep == "'" else 0)
        return ('val', ('const', s32(v), hexnum, False))

    def token(expect_value):
        nonlocal pos
        while at(pos) == ' ':
            pos += 1
        c = at(pos)
        if c == '\0':
            return ('op', 'end')
        two = text[pos:pos + 2]
        if two in ('!=', '<=', '>='):
            pos += 2
            return ('op', two)
        if c == '%' and expect_value:
            pos += 1
            if at(pos) not in ('0', '1'):
                raise ParseError('Invalid binary number.')
            v = 0
            while at(pos) in ('0', '1'):
                v = (v * 2 + int(at(pos))) & M32
                pos += 1
            return ('val', ('const', s32(v), True, False))
        if c in '+-*/%()&|^?:=!<>':
            pos += 1
            return ('op', c)
        if c == '$':
            pos += 1
            if not isxdigit(at(pos)):
                raise ParseError('Expected hex number after $')
            return number(16)
        if c == '@':
            pos += 1
            if at(pos) == '(':
                start = pos + 1
                level = 1
                i = start
                while True:
                    if i >= n:
                        raise ParseError('Unterminated immediate subexpression')
                    if text[i] == '(':
                        level += 1
                    elif text[i] == ')':
                        level -= 1
                        if level == 0:
                            break
                    i += 1
                sub = text[start:i]
                pos = i + 1
                if not has_context:
                    raise ParseError('Cannot evaluate @(...) immediate subexpression in this context')
                node = parse(sub, mode, depth + len(ops) + 1, False)
                v = evaluate(node, True)
                if v is None:
                    raise ParseError('Could not evaluate immediate sub-expression: ' + sub)
                return ('val', ('const', v, False, is_address(node)))
            start = pos
            if isalpha(at(pos)):
                while isalnum(at(pos)):
                    pos += 1
            name = text[start:pos]
            if name == 'ra':
                return ('val', ('var', 'ra'))
            if len(name) == 2 and name[0] == 't' and isdigit(name[1]):
                return ('val', ('temp', int(name[1])))
            if name in AT_VARS:
                return ('val', ('var', name))
            if name == 'hwwritereg':
                if at(pos) != '(':
                    raise ParseError("Expected '(' after function name")
                pos += 1
                return ('hw',)
            raise ParseError("Unknown special variable '@%s'" % name)
        if default_hex and isxdigit(c):
            return number(16)
        if isdigit(c):
            return number(10)
        if isalpha(c) or c in '_#':
            start = pos
            hashed = c == '#'
            bang = False
            pos += 1
            while True:
                d = at(pos)
                if isalnum(d) or d in '._' or (hashed and d == '@'):
                    pos += 1
                elif d == '!' and not bang and at(pos + 1) != '=':
                    bang = True
                    pos += 1
                else:
                    break
            name = text[start:pos]
            if not hashed and not bang:
                if at(pos) == ':':
                    pos += 1
                    if name in SPACES:
                        return ('space', SPACES[name])
                    raise ParseError("Unknown address space: '%s'" % name)
                if name in VARS:
                    return ('val', ('var', name))
                if name in DEREFS:
                    return ('prefix', name)
                if name in ('and', 'or'):
                    return ('op', name)
            sym = name[1:] if hashed else name
            if sym not in SYMBOLS:
                raise ParseError('Unable to resolve symbol "%s"' % sym)
            return ('val', ('const', SYMBOLS[sym], default_hex, False))
        raise ParseError("Unexpected character '%s'" % c)

    values = []  # (node, depth)
    ops = []

    def check(d):
        if d + depth > MAXDEPTH:
            raise ParseError('Expression nested too deeply')

    def push_op(o):
        check(len(ops) + 1)
        ops.append(o)

    def push_val(node, d):
        check(d)
        values.append((node, d))

    def reduce(o):
        if o == '?':
            raise ParseError("'?' without ':' on ternary operator")
        if o == ':':
            if not ops or ops[-1] != '?':
                raise ParseError("':' without '?' on ternary operator")
            ops.pop()
            f, t, c = values.pop(), values.pop(), values.pop()
            push_val(('tern', c[0], t[0], f[0]), max(c[1], t[1], f[1]) + 1)
        elif o == 'space':
            arg = values.pop()
            tag = values.pop()
            push_val(('space', tag[0][1] & M32, arg[0]), arg[1] + 1)
        elif o in BINARY:
            r, l = values.pop(), values.pop()
            addr = o in ADDRESS_OPS and (is_address(l[0]) or is_address(r[0]))
            push_val(('bin', o, l[0], r[0], addr), max(l[1], r[1]) + 1)
        else:
            a = values.pop()
            push_val(('un', o, a[0]), a[1] + 1)

    check(1)
    expect_value = True
    while True:
        t = token(expect_value)
        if expect_value:
            if t[0] == 'val':
                push_val(t[1], 1)
                expect_value = False
            elif t[0] == 'space':
                push_val(('const', t[1], True, False), 1)
                push_op('space')
            elif t[0] == 'hw':
                push_op('hw')
                push_op('(')
            elif t[0] == 'prefix':
                push_op(t[1])
            elif t[1] == '(':
                push_op('(')
            elif t[1] in ('-', '<', '>', '!'):
                push_op('u' + t[1])
            elif t[1] == '+':
                pass
            else:
                raise ParseError('Expected value')
            continue
        if t[0] != 'op' or t[1] in ('(', '!'):
            raise ParseError('Expected operator')
        o = t[1]
        required = PREC[o] | 1
        closed = False
        while ops and PREC[ops[-1]] >= required:
            if o == '?' and ops[-1] == ':':
                break
            top = ops.pop()
            if top == '(':
                if o == ')':
                    closed = True
                    break
                raise ParseError("Unmatched ')'")
            reduce(top)
        if o == ')':
            if not closed:
                raise ParseError("Unmatched '('")
            continue
        if o == 'end':
            break
        push_op(o)
        expect_value = True
    return optimize(values[-1][0])

# ---- random texts -----------------------------------------------------------------------------

def gen_number(rng, mode):
    r = rng.random()
    if r < 0.25:
        return '$%X' % rng.choice([0, 1, 0x80, 0xFF, 0x100, 0x1FE, 0xD000, 0xFFFF, 0x12345678, 0xFFFFFFFF])
    if r < 0.35:
        return '$%X%s%X' % (rng.randrange(0, 0x120), rng.choice([':', "'"]), rng.randrange(0, 0x1FFFF))
    if r < 0.45:
        return '%' + ''.join(rng.choice('01') for _ in range(rng.randrange(1, 12)))
    if r < 0.5:
        return '%d:%d' % (rng.randrange(0, 300), rng.randrange(0, 70000))
    if mode == 1:
        return '%x' % rng.randrange(0, 0x10000)
    return str(rng.choice([0, 1, 2, 3, 7, 10, 100, 128, 255, 256, 1000, 65535, 2147483647, 2147483648,
                           4294967295, 4294967297]))

LEAVES = ['@pc', 'pc', '@a', 'a', '@x', 'x', '@y', 'y', '@s', '@p', 'p', '@ra', '@t7', '@t9', '@t0',
          '@xpc', 'start', 'abc', '#abc', 'mod!label', 'PC', '@read', '@value', '@hpos', '@frame', '@clk']
BINOPS = ['+', '-', '*', '/', '%', '&', '|', '^', 'and', 'or', '<', '<=', '>', '>=', '=', '!=']
PREFIXES = ['-', '!', '<', '>', 'db ', 'dsb ', 'dw ', 'dsw ', 'dsd ', 'n:', 'r:', 'x:', 't:', '+']

def gen(rng, mode, depth):
    sp = lambda: rng.choice(['', ' ', ' ', '  '])
    r = rng.random()
    if depth <= 0 or r < 0.3:
        return gen_number(rng, mode) if rng.random() < 0.5 else rng.choice(LEAVES)
    if r < 0.45:
        return rng.choice(PREFIXES) + sp() + gen(rng, mode, depth - 1)
    if r < 0.55:
        return '(' + sp() + gen(rng, mode, depth - 1) + sp() + ')'
    if r < 0.62:
        return (gen(rng, mode, depth - 1) + ' ? ' + gen(rng, mode, depth - 1) + ' : ' +
                gen(rng, mode, depth - 1))
    if r < 0.66:
        return '@(' + gen(rng, mode, depth - 1) + ')'
    if r < 0.68:
        return '@hwwritereg(' + gen(rng, mode, depth - 1) + ')'
    op = rng.choice(BINOPS)
    sep = ' ' if op in ('and', 'or') else sp()
    return gen(rng, mode, depth - 1) + sep + op + sep + gen(rng, mode, depth - 1)

def mutate(rng, text):
    chars = list(text)
    for _ in range(rng.randrange(1, 3)):
        r = rng.random()
        i = rng.randrange(0, len(chars) + 1)
        if r < 0.4 and chars:
            del chars[min(i, len(chars) - 1)]
        else:
            chars.insert(i, rng.choice('()?:!$%@#\t+-=<>*~\'azq9_ '))
    return ''.join(chars)

def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        mode = rng.randrange(3)
        text = gen(rng, mode, rng.randrange(1, 5))
        if rng.random() < 0.3:
            text = mutate(rng, text)
        if rng.random() < 0.05:
            text = rng.choice(['-', '!', '(', 'db ', '@(']) * rng.randrange(990, 1010) + '1' + ')' * rng.randrange(0, 3)
        hexed = text.encode('latin-1').hex() or '-'
        try:
            node = parse(text, mode)
        except ParseError as e:
            out.append('%d %s E %s' % (mode, hexed, str(e).encode('latin-1').hex()))
            continue
        v = evaluate(node, True)
        out.append('%d %s V %d %d' % (mode, hexed, 0 if v is None else 1, 0 if v is None else v))
    sys.stdout.write('\n'.join(out) + '\n')

if __name__ == '__main__':
    import threading
    sys.setrecursionlimit(100000)
    threading.stack_size(512 * 1024 * 1024)
    worker = threading.Thread(target=main)
    worker.start()
    worker.join()
