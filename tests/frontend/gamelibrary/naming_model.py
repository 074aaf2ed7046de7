"""An independent model of the game library's naming rules.

    naming_model.py names FILE    FILE holds one test per line, fields separated by TAB: a file
                                  stem and an extension. Prints per line, TAB-separated: the
                                  canonical name, the display name (of the canonical name) and
                                  the variant label.
    naming_model.py group FILE    FILE holds one file per line: folder TAB stem TAB extension
                                  TAB type. Prints the grouped games, one per line: the folder,
                                  the canonical name of the game's first file, then each
                                  variant's label and path, TAB-separated, in variant order.

Text is UTF-8; the character classes are ASCII's (the C locale on 32-bit characters).
"""
import sys

WHITE = ' \t\n\v\f\r'
TAGS = {'b', 'g', '64', 'mj', '128', '320', 'osa', 'osb', 'doc', 'pal', 'demo', 'ntsc', 'cload', 'fixed', 'source'}


def lower(s):
    return ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in s)


def upper(s):
    return ''.join(chr(ord(c) - 32) if 'a' <= c <= 'z' else c for c in s)


def strip_white(s):
    a, b = 0, len(s)
    while a < b and s[a] in WHITE:
        a += 1
    while b > a and s[b - 1] in WHITE:
        b -= 1
    return s[a:b]


def is_tag(p):
    if len(p) >= 2 and p[0] in 'psv' and all('0' <= c <= '9' for c in p[1:]):
        return True
    if len(p) == 4 and all('0' <= c <= '9' for c in p):
        return True
    return p in TAGS


def rstrip_white(s):
    while s and s[-1] in WHITE:
        s = s[:-1]
    return s


def canonical(name):
    s = name
    i = len(s)
    while i > 0 and '0' <= s[i - 1] <= '9':
        i -= 1
    if i < len(s) and s[:i].endswith(' - Disk '):
        s = s[:i - 8]
    while True:
        t = rstrip_white(s)
        if not t or t[-1] != ')':
            break
        o = s.rfind('(')
        if o <= 0:
            break
        inner = t[o + 1:-1]
        pieces = inner.split(',')
        if inner.endswith(','):
            pieces = pieces[:-1]
        if inner == '':
            pieces = []
        if not all(strip_white(p) and is_tag(lower(strip_white(p))) for p in pieces):
            break
        before = rstrip_white(s[:o])
        if not before:
            break
        s = before
    t = rstrip_white(s)
    if t and t[-1] == ']':
        o = s.rfind('[')
        if o > 0 and rstrip_white(s[:o]):
            s = rstrip_white(s[:o])
    return s


def display(name):
    s = name.replace('_', ' ')
    if any('A' <= c <= 'Z' for c in s) and any('a' <= c <= 'z' for c in s):
        return s
    out, cap = [], True
    for c in s:
        if 'A' <= c <= 'Z' or 'a' <= c <= 'z':
            out.append(upper(c) if cap else lower(c))
            cap = False
        else:
            cap = c in ' -.'
            out.append(c)
    return ''.join(out)


def label(stem, canon, ext):
    text = ''
    if len(canon) < len(stem):
        rest = stem[len(canon):]
        a, b = 0, len(rest)
        while a < b and (rest[a] in WHITE or rest[a] in '(-['):
            a += 1
        while b > a and (rest[b - 1] in WHITE or rest[b - 1] in ')]'):
            b -= 1
        if b > a:
            text = rest[a:b] + ', '
    return text + upper(ext)


def codes(s):
    return [ord(c) for c in s]


def group(lines):
    games, index = [], {}
    for folder, stem, ext, typ in lines:
        canon = canonical(stem)
        path = folder + '/' + stem + ('.' + ext if ext else '')
        variant = {'path': path, 'label': label(stem, canon, ext), 'type': int(typ)}
        key = (folder, lower(canon))
        if key in index:
            games[index[key]]['variants'].append(variant)
        else:
            index[key] = len(games)
            games.append({'folder': folder, 'canon': canon, 'variants': [variant]})
    for g in games:
        vs = g['variants']
        if len(vs) >= 2:
            seen, kept = set(), []
            for v in sorted(vs, key=lambda v: codes(v['path'])):
                if v['path'] not in seen:
                    seen.add(v['path'])
                    kept.append(v)
            vs = kept
        if len(vs) == 1 and '.' in vs[0]['path']:
            vs[0]['label'] = upper(vs[0]['path'].rsplit('.', 1)[1])
        # Type ascending, then label descending with a label before its own prefixes.
        vs.sort(key=lambda v: codes(v['label']), reverse=True)
        vs.sort(key=lambda v: v['type'])
        g['variants'] = vs
    return games


def main():
    mode, path = sys.argv[1], sys.argv[2]
    rows = [line.rstrip('\n').split('\t') for line in open(path, encoding='utf-8')]
    out = sys.stdout
    if mode == 'names':
        for stem, ext in rows:
            c = canonical(stem)
            out.write('%s\t%s\t%s\n' % (c, display(c), label(stem, c, ext)))
    else:
        for g in group(rows):
            cells = [g['folder'], g['canon']]
            for v in g['variants']:
                cells += [v['label'], v['path']]
            out.write('\t'.join(cells) + '\n')


if __name__ == '__main__':
    main()
