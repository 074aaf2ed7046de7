#!/usr/bin/env python3
"""Lists what would clash between the .cpp files of one target in a unity build.

    python3 scripts/unity_names.py               # exit status 1 when something is listed
    python3 scripts/unity_names.py build-test    # only the batches that build really compiles

Files share a batch only with files of the same folder, so without a build folder each folder
is checked on its own (files compiled alone are listed too); with one, each generated batch.
Listed are: a using-directive at namespace scope outside a named namespace, a macro that the
file defines and does not #undef, and a name
that several files of one folder declare at file scope (in an anonymous namespace, as static or
global) — functions, variables, types and aliases. Two file-local functions of one name are the
worst case: in one batch they overload each other and a call may silently pick the other file's.
Names inside named namespaces are left alone (each test file keeps its code in a namespace named
after the file). The parsing is a sketch of C++: it skips comments, strings and bodies, and
recognises the common forms of declarations.
"""
import collections
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
LIBRARIES = ['base', 'pixmap', 'core', 'cpu', 'chips', 'machine', 'media', 'sio', 'devices', 'network',
             'debugger', 'trace', 'netplay', 'frontend', 'resources']


def mask(text):
    """Comments, string and character literals replaced by spaces; lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(')' + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:end]))
            i = end
        elif c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def strip_preprocessor(text):
    lines = text.split('\n')
    out, cont = [], False
    for line in lines:
        if cont or line.lstrip().startswith('#'):
            cont = line.endswith('\\')
            out.append('')
        else:
            out.append(line)
    return '\n'.join(out)


KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'decltype', 'alignof', 'static_assert',
            'operator', 'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'INSTANTIATE_TEST_SUITE_P', 'noexcept',
            'requires', 'alignas', 'template', 'typename', 'const', 'constexpr', 'static', 'inline'}


def file_scope_names(path):
    """(name, kind, line) for the file-scope declarations outside named namespaces."""
    text = strip_preprocessor(mask(open(path, encoding='utf-8', errors='replace').read()))
    found = []
    scopes = []  # per open brace at file level: 'anon' or 'named' or 'block'
    head_start = 0
    i, n = 0, len(text)

    def line_of(pos):
        return text.count('\n', 0, pos) + 1

    def in_named():
        return 'named' in scopes

    def record(head, end_pos, body):
        h = ' '.join(head.split())
        if not h or in_named():
            return
        if re.match(r'^(extern\s+"C"\s*)$', h):
            return
        if re.match(r'^using\s+namespace\b', h):
            found.append((h, 'using-directive', line_of(end_pos)))
            return
        m = re.match(r'^(?:template\s*<.*>\s*)?(?:(?:struct|class|union)\s+(?:\[\[.*?\]\]\s*)?|enum\s+(?:class\s+|struct\s+)?)(\w+)', h)
        if m:
            found.append((m.group(1), 'type', line_of(end_pos)))
            return
        m = re.match(r'^using\s+(\w+)\s*=', h)
        if m:
            found.append((m.group(1), 'alias', line_of(end_pos)))
            return
        if re.match(r'^using\b', h):
            return
        if body:
            # A function: the name before the parameter list, unless it is qualified.
            m = re.search(r'(::\s*)?(~?\w+)\s*\((?:[^()]|\([^()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->.*)?(?::.*)?$', h)
            if m and not m.group(1) and m.group(2) not in KEYWORDS and '=' not in h[:m.start()]:
                found.append((m.group(2), 'function', line_of(end_pos)))
                return
        # A variable: the name before '=', '[', '{' or the end, not qualified.
        m = re.match(r'^(?:\[\[.*?\]\]\s*)?(?:(?:static|inline|constexpr|const|volatile|thread_local|unsigned|signed|struct)\s+)*'
                     r'[\w:<>,\s\*&]+?[\s\*&]+(\w+)\s*(?:\[[^\]]*\]\s*)*(?:=|\{|$)', h)
        if m and m.group(1) not in KEYWORDS and not re.search(r'::\s*' + m.group(1) + r'\b', h):
            if '(' not in h.split('=')[0]:
                found.append((m.group(1), 'variable', line_of(end_pos)))

    while i < n:
        c = text[i]
        if c == '{':
            head = text[head_start:i]
            h = ' '.join(head.split())
            if re.match(r'^(inline\s+)?namespace\s*$', h):
                scopes.append('anon')
                head_start = i + 1
            elif re.match(r'^(inline\s+)?namespace\s+[\w:]+\s*$', h):
                scopes.append('named')
                head_start = i + 1
            elif re.match(r'^extern\s+"C"\s*$', h):
                scopes.append('anon')
                head_start = i + 1
            else:
                # Skip the body: a function, class, enum or initialiser.
                depth, j = 1, i + 1
                while j < n and depth:
                    if text[j] == '{':
                        depth += 1
                    elif text[j] == '}':
                        depth -= 1
                    j += 1
                is_function = bool(re.search(r'\)\s*(const\s*)?(noexcept\s*)?(override\s*)?(->[^{]*)?$', h)) or \
                    bool(re.search(r'\)\s*:\s*.*$', h) and not re.match(r'^(struct|class)\b', h))
                if re.match(r'^enum\b(?!\s+(class|struct)\b)', h) and not in_named():
                    # The enumerators of an unscoped enumeration land in the file's scope.
                    for e in re.findall(r'(?:^|,)\s*(\w+)\s*(?:=[^,]*)?', text[i + 1:j - 1]):
                        found.append((e, 'enumerator', line_of(i)))
                if is_function or re.match(r'^(template\s*<.*>\s*)?(struct|class|union|enum)\b', h):
                    record(head, i, True)
                    k = j
                    # "struct X { ... } x;" or "};" ends the statement
                    while k < n and text[k] in ' \t\n':
                        k += 1
                    if k < n and text[k] == ';':
                        j = k + 1
                    head_start = j
                else:
                    # an initialiser: the statement goes on to its ';'
                    pass
                i = j
                continue
        elif c == '}':
            if scopes:
                scopes.pop()
            head_start = i + 1
        elif c == ';':
            head = text[head_start:i]
            h = ' '.join(head.split())
            if h and not re.search(r'\)\s*(const\s*)?(noexcept\s*)?(override\s*)?$', h) or re.search(r'=', h):
                record(head, i, False)
            elif h.startswith('using namespace'):
                record(head, i, False)
            head_start = i + 1
        i += 1
    return found


def folders():
    # Batches never mix folders, so each folder is checked on its own.
    groups = collections.OrderedDict()
    for top in LIBRARIES + ['tests']:
        for r, dirs, fs in sorted(os.walk(os.path.join(ROOT, top))):
            dirs.sort()
            files = sorted(os.path.join(r, f) for f in fs if f.endswith('.cpp'))
            if files:
                groups[os.path.relpath(r, ROOT)] = files
    return groups


def batches(build):
    # The batches a configured build really compiles: files compiled alone are left out.
    groups = collections.OrderedDict()
    for r, dirs, fs in sorted(os.walk(build)):
        dirs.sort()
        if os.path.basename(r) != 'unity':
            continue
        for f in sorted(fs):
            if f.endswith('.cpp'):
                path = os.path.join(r, f)
                text = open(path, encoding='utf-8', errors='replace').read()
                files = [os.path.normpath(os.path.join(r, inc)) for inc in re.findall(r'#include "([^"]+)"', text)]
                if len(files) > 1:
                    groups[os.path.relpath(path, build)] = files
    return groups


def main():
    problems = 0
    groups = batches(sys.argv[1]) if len(sys.argv) > 1 else folders()
    for folder, files in groups.items():
        where = collections.defaultdict(list)
        for path in files:
            rel = os.path.relpath(path, ROOT)
            raw = open(path, encoding='utf-8', errors='replace').read()
            for m in re.finditer(r'^\s*#\s*define\s+(\w+)', raw, re.M):
                if not re.search(r'^\s*#\s*undef\s+%s\b' % m.group(1), raw[m.end():], re.M):
                    print('%s:%d: macro %s is not #undef-ined at the end' % (rel, raw.count('\n', 0, m.start()) + 1,
                                                                        m.group(1)))
                    problems += 1
            for name, kind, line in file_scope_names(path):
                if kind == 'using-directive':
                    print('%s:%d: %s at file scope' % (rel, line, name))
                    problems += 1
                else:
                    where[name].append((rel, line, kind))
        for name, places in sorted(where.items()):
            if len({p[0] for p in places}) > 1:
                problems += 1
                print('%s: "%s" at file scope in %s' % (folder, name,
                      ', '.join('%s:%d (%s)' % p for p in places)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
