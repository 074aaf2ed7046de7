#!/usr/bin/env python3
"""A model of the console's formatted output (".printf"/".sprintf"), written from its rules
alone, and a generator of random formats and arguments for the differential test.

usage: printf_model.py SEED COUNT

Prints one case a line: the format in hex, a tab, the argument words separated by blanks, a
tab, the expected text in hex. Before that, the model is checked against Python's own %
operator on every field where the two sets of rules agree; a disagreement ends the script with
status 1.

Memory (for %s and %S) is the function mem_byte below; symbols (for %y) are SYMBOLS. The C++
test installs the same two.
"""
import random
import sys

SYMBOLS = [(0x2000, "start"), (0x2040, "loop"), (0x3000, "table")]


def mem_byte(address):
    a = address & 0xFFFFFFFF
    return ((a ^ (a >> 8) ^ (a >> 24)) * 37 + 11) & 0xFF


class Stop(Exception):
    def __init__(self, text):
        super().__init__(text)
        self.text = text


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def evaluate(word):
    """The value of an argument word the generator makes: a decimal number, "A-1" for the
    lowest value, or "1/0", which has no value."""
    if word == "1/0":
        raise Stop("<evaluation error>")
    if word.endswith("-1") and word.count("-") == 2:
        return s32(int(word[:-2]) - 1)
    return s32(int(word))


def symbol_text(address):
    best = None
    for sa, name in SYMBOLS:
        if sa <= address and (best is None or sa > best[0]):
            best = (sa, name)
    if best is None:
        return "$%04X" % address
    d = s32(address - best[0])
    if d == 0:
        return best[1]
    if -10 <= d <= 10:
        return "%s%+d" % (best[1], d)
    return "%s%s%X" % (best[1], "-" if d < 0 else "+", abs(d))


def number(flags, width, prec, conv, v):
    sign = ""
    if conv in "di":
        mag = abs(v)
        digits = str(mag)
        if v < 0:
            sign = "-"
        elif "+" in flags:
            sign = "+"
        elif " " in flags:
            sign = " "
    else:
        u = v & 0xFFFFFFFF
        if conv == "u":
            digits = str(u)
        elif conv == "x":
            digits = "%x" % u
        elif conv == "X":
            digits = "%X" % u
        else:
            digits = "0" if u == 0 else format(u, "032b")
        if conv in "xX" and "#" in flags:
            sign = "0" + conv
    body = max(len(digits), prec) + len(sign)
    fill = "0" if "0" in flags and prec < 0 else " "
    pad = fill * (width - body) if width > body else ""
    zeros = "0" * (prec - len(digits)) if prec > len(digits) else ""
    if "-" in flags:
        return sign + zeros + digits + pad
    return pad + sign + zeros + digits


def padded(flags, width, text):
    if width <= len(text):
        return text
    return text + " " * (width - len(text)) if "-" in flags else " " * (width - len(text)) + text


def memory(v, prec, high_ends):
    n = 8 if prec < 0 else prec
    out = ""
    for k in range(n):
        c = mem_byte(((v & 0xFFFFFFFF) & 0xF0000000) | ((v + k) & 0xFFFFFF))
        last = high_ends and (c & 0x80)
        if high_ends:
            c &= 0x7F
        out += chr(c) if 0x20 <= c < 0x80 else "."
        if last:
            break
    return out


def run(fmt, args):
    out = []
    args = list(args)

    def take(missing):
        if not args:
            raise Stop(missing)
        return evaluate(args.pop(0))

    def count(i):
        n = 0
        while i < len(fmt) and fmt[i].isdigit():
            n = min(n * 10 + int(fmt[i]), 100)
            i += 1
        return n, i

    i = 0
    try:
        while i < len(fmt):
            c = fmt[i]
            i += 1
            if c != "%":
                out.append(c)
                continue
            if i < len(fmt) and fmt[i] == "%":
                out.append("%")
                i += 1
                continue
            flags = ""
            while i < len(fmt) and fmt[i] in " #+-0":
                flags += fmt[i]
                i += 1
            width = 0
            if i < len(fmt) and fmt[i] == "*":
                i += 1
                width = min(max(take("<error: width value missing>"), 0), 128)
            elif i < len(fmt) and fmt[i] in "123456789":
                width, i = count(i)
            prec = -1
            if i < len(fmt) and fmt[i] == ".":
                i += 1
                if i < len(fmt) and fmt[i] == "*":
                    i += 1
                    prec = min(max(take("<error: precision value missing>"), 0), 128)
                else:
                    prec, i = count(i)
            v = take("<error: value missing>")
            if i < len(fmt) and fmt[i] == "l":
                i += 1
            elif i < len(fmt) and fmt[i] == "h":
                i += 1
                if i < len(fmt) and fmt[i] == "h":
                    i += 1
                    v &= 0xFF
                else:
                    v &= 0xFFFF
            if i >= len(fmt):
                break
            conv = fmt[i]
            i += 1
            if conv in "diuxXb":
                out.append(number(flags, width, prec, conv, v))
            elif conv == "c":
                b = v & 0xFF
                out.append(padded(flags, width, chr(b) if 0x20 <= b < 0x7F else "."))
            elif conv in "sS":
                out.append(padded(flags, width, memory(v, prec, conv == "S")))
            elif conv == "y":
                t = symbol_text(v & 0xFFFFFFFF)
                if prec >= 0:
                    t = t[:prec]
                out.append(padded(flags, width, t))
            else:
                out.append("<invalid format mode>")
    except Stop as e:
        out.append(e.text)
    return "".join(out)


def check_against_python(rng):
    """Where the rules agree with C's (and so Python's) printf: fields of d, i, u, x and X with a
    width below 100, zero fill only alone (no sign, prefix, precision or '-'), and no '#' on a
    zero value."""
    for _ in range(3000):
        conv = rng.choice("diuxX")
        flags = "".join(f for f in " #+-0" if rng.random() < 0.3)
        if conv not in "di":
            flags = flags.replace("+", "").replace(" ", "")
        if conv not in "xX":
            flags = flags.replace("#", "")
        width = rng.choice([0, 1, 5, 12, 40])
        prec = rng.choice([-1, -1, 0, 3, 12])
        v = s32(rng.getrandbits(32)) if rng.random() < 0.5 else rng.randint(-300, 300)
        if conv in "di":
            has_sign = v < 0 or "+" in flags or " " in flags
        else:
            has_sign = "#" in flags
        # Python zero-fills after the sign and keeps the zero flag beside a precision or '-'.
        if "0" in flags and (prec >= 0 or has_sign or "-" in flags):
            continue
        if "#" in flags and v & 0xFFFFFFFF == 0:
            continue
        spec = "%" + flags + (str(width) if width else "") + ("." + str(prec) if prec >= 0 else "") + conv
        pv = v if conv in "di" else v & 0xFFFFFFFF
        expected = (spec.replace("u", "d")) % pv
        got = run(spec, [str(v)])
        if got != expected:
            sys.stderr.write("model %r disagrees with python on %d: %r vs %r\n" % (spec, v, got, expected))
            sys.exit(1)


def random_value(rng):
    r = rng.random()
    if r < 0.3:
        return rng.randint(-20, 300)
    if r < 0.5:
        return rng.choice([0, 1, -1, 0x7FFFFFFF, -0x80000000, 0xFFFF, 0x10000, 0x80000000 - 1, 4294967295 - (1 << 32)])
    if r < 0.7:
        sa = rng.choice(SYMBOLS)[0]
        return sa + rng.randint(-3, 40)
    return s32(rng.getrandbits(32))


def word(v):
    if v == -0x80000000:
        return "-2147483647-1"
    return str(v)


def random_case(rng):
    fmt = ""
    args = []
    for _ in range(rng.randint(1, 5)):
        r = rng.random()
        if r < 0.25:
            fmt += rng.choice(["a", "xy ", " ", "=", ":", "b%%c", "%%"])
            continue
        f = "%" + "".join(rng.choice(" #+-0") for _ in range(rng.choice([0, 0, 1, 2, 3])))
        w = rng.random()
        if w < 0.15:
            f += "*"
            args.append(word(rng.randint(-10, 600)))
        elif w < 0.5:
            f += str(rng.choice([1, 3, 8, 12, 99, 100, 101, 500, 12345]))
        p = rng.random()
        if p < 0.1:
            f += ".*"
            args.append(word(rng.randint(-10, 600)))
        elif p < 0.2:
            f += "."
        elif p < 0.4:
            f += "." + str(rng.choice([0, 1, 5, 12, 40, 100, 250]))
        f += rng.choice(["", "", "", "l", "h", "hh"])
        f += rng.choice("diuxXbcsSydiuxXq%!") if rng.random() > 0.02 else ""
        fmt += f
        args.append(word(random_value(rng)))
    if rng.random() < 0.15 and args:
        args.pop(rng.randrange(len(args)))
    if rng.random() < 0.05:
        args.insert(rng.randrange(len(args) + 1), "1/0")
    return fmt, args


def main():
    seed, n = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    check_against_python(rng)
    for _ in range(n):
        fmt, args = random_case(rng)
        out = run(fmt, args)
        print("%s\t%s\t%s" % (fmt.encode().hex(), " ".join(args), out.encode("latin-1").hex()))


if __name__ == "__main__":
    main()
