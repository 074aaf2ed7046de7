# Reads a settings file (CR LF lines, "[User\A\B]" headers, "name" = "text" / 123 values) with an
# independent parser and prints the accelerator values: one "context name value" line each,
# where the value is the command name, "<removed>" for an empty string, or "#n" for an integer.
import re
import sys

section = None
out = []
with open(sys.argv[1], 'rb') as f:
    for raw in f.read().decode('utf-8').split('\r\n'):
        m = re.fullmatch(r'\[(.*)\]', raw)
        if m:
            section = m.group(1)
            continue
        m = re.fullmatch(r'"((?:[^"\\]|\\.)*)" = (?:"((?:[^"\\]|\\.)*)"|(-?\d+))', raw)
        if not m or not section:
            continue
        parts = section.split('\\')
        if len(parts) < 2 or parts[-2] != 'AccelTables3':
            continue
        name, text, number = m.groups()
        if not re.fullmatch(r'[0-9a-f]{8}', name):
            continue
        tag = int(name, 16)
        if number is not None:
            value = '#' + number
        else:
            value = text if text else '<removed>'
        out.append('%s %s+%x/%x %s' % (parts[-1], name, tag & 0xffff, tag >> 16, value))
print('\n'.join(out))
