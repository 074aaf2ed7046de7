#!/usr/bin/env python3
"""An independent model of the console's word splitting, word joining and alias matching.

Prints random cases with the answers the model gives, one per line, every text in hex:
  P <line> <word>...                      the words of a line
  S <line> <joined>                       the words of the line joined again
  A <pattern> <template> <n> <arg>... <m> <out>...
                                          alias expansion: m = -1 when the entry does not match
Usage: argv_model.py <seed> <count>
"""
import random
import sys


def split(line):
    words = []
    i, n = 0, len(line)
    while True:
        while i < n and line[i] == ' ':
            i += 1
        if i >= n:
            return words
        escapes = False
        if line[i] == '\\' and i + 1 < n and line[i + 1] == '"':
            escapes = True
            i += 1
        if line[i] == '"':
            i += 1
            out = ['"']
            while i < n and line[i] != '"':
                c = line[i]
                i += 1
                if escapes and c == '\\':
                    if i >= n:
                        break
                    c = line[i]
                    i += 1
                    if c == 'n':
                        c = '\n'
                out.append(c)
            if i < n and line[i] == '"':
                i += 1
            out.append('"')
            words.append(''.join(out))
        else:
            j = i
            while j < n and line[j] != ' ':
                j += 1
            words.append(line[i:j])
            i = j


def join(words):
    parts = []
    for w in words:
        if not w.startswith('"'):
            parts.append(w)
            continue
        content = w[1:]
        if content.endswith('"'):
            content = content[:-1]
        if '\\' in content or '"' in content:
            body = ''.join('\\' + c if c in '\\"' else c for c in content)
            parts.append('\\"' + body + '"')
        else:
            parts.append('"' + content + '"')
    return ' '.join(parts)


def match_token(token, arg, slots):
    pos = 0
    escape = False
    for c in token:
        if escape:
            if c == '%':
                if pos >= len(arg) or arg[pos] != '%':
                    return False
                pos += 1
                escape = False
            elif c.isdigit():
                slots[int(c)] = arg[pos:]
                return True
            else:
                return False
        elif c == '%':
            escape = True
        else:
            if pos >= len(arg) or arg[pos] != c:
                return False
            pos += 1
    return not escape


def expand(pattern, template, args):
    """The expansion of one alias entry, or None when it does not match."""
    slots = [None] * 10
    i = 0
    rest = None
    # An empty pattern has no token at all; only the alias typed alone matches it.
    for token in (pattern.split(' ') if pattern else []):
        if token == '%*':
            rest = i
            break
        if i == len(args) or not match_token(token, args[i], slots):
            return None
        i += 1
    if rest is None and i != len(args):
        return None
    out = []
    for token in template.split(' '):
        if token == '%*':
            if rest is not None:
                out.extend(args[rest:])
            continue
        text = []
        k = 0
        while k < len(token):
            c = token[k]
            if c != '%':
                text.append(c)
                k += 1
                continue
            if k + 1 >= len(token):
                break
            d = token[k + 1]
            if d == '%':
                text.append('%')
            elif d.isdigit() and slots[int(d)] is not None:
                text.append(slots[int(d)])
            k += 2
        out.append(''.join(text))
    return out


def hx(s):
    return s.encode('latin-1').hex() or '-'


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    alphabet = ['a', 'b', 'n', ' ', ' ', '"', '\\', '\t', 'x', '%', '1']
    for _ in range(count):
        line = ''.join(rng.choice(alphabet) for _ in range(rng.randint(0, 24)))
        words = split(line)
        print('P', hx(line), *[hx(w) for w in words])
        print('S', hx(line), hx(join(words)))

        tokens = ['a', 'ab', 'b', '%1', 'a%2', '%%', '%*', '', 'x%9', '%z']
        pattern = ' '.join(rng.choice(tokens) for _ in range(rng.randint(1, 3)))
        ttokens = ['cmd', '%1', '%2x', '%%', '%*', '%5', '', 'y%9', '%q', '%']
        template = ' '.join(rng.choice(ttokens) for _ in range(rng.randint(1, 4)))
        args = [''.join(rng.choice(['a', 'b', '%', 'x', 'c']) for _ in range(rng.randint(0, 4)))
                for _ in range(rng.randint(0, 3))]
        out = expand(pattern, template, args)
        fields = ['A', hx(pattern), hx(template), str(len(args))] + [hx(a) for a in args]
        if out is None:
            fields.append('-1')
        else:
            fields.append(str(len(out)))
            fields.extend(hx(o) for o in out)
        print(*fields)


if __name__ == '__main__':
    main()
