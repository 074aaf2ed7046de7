#!/usr/bin/env python3
"""An independent reader of the CC65 linker's debug information (ld65 --dbgfile), for the tests.

  cc65dbg.py FILE.dbg

prints, in hexadecimal:
  "sym NAME VALUE SIZE"        each symbol of absolute or zero-page size with a value, in file
                               order (size 1 when the record has none)
  "range FILE LINE START SIZE" each C source line (type 1) and span, in file order, resolved
                               through its span and the span's segment (absolute segments only)
  "first FILE LINE START"      the first range recorded for each line
  "at FILE LINE START SIZE"    the first range recorded at each start address
"""
import re
import sys


def fields(rest):
    # key=value pairs; quoted values may hold commas.
    return {m.group(1): m.group(3) if m.group(3) is not None else m.group(2)
            for m in re.finditer(r'(\w+)=("([^"]*)"|[^,]*),?', rest)}


def main():
    segs, spans, files, lines, out = {}, {}, {}, [], []
    with open(sys.argv[1], encoding='latin-1') as f:
        for raw in f:
            kind, _, rest = raw.rstrip('\r\n').partition('\t')
            r = fields(rest)
            if kind == 'seg' and r.get('addrsize') == 'absolute':
                segs[int(r['id'])] = int(r['start'], 0)
            elif kind == 'span':
                spans[int(r['id'])] = (int(r['seg']), int(r['start']), int(r['size']))
            elif kind == 'file':
                files.setdefault(int(r['id']), r['name'])
            elif kind == 'sym' and r.get('addrsize') in ('absolute', 'zeropage') and 'val' in r:
                out.append('sym %s %x %x' % (r['name'], int(r['val'], 0) & 0xFFFFFFFF, int(r.get('size', '1'))))
            elif kind == 'line' and r.get('type') == '1':
                for span in r['span'].split('+'):
                    lines.append((int(r['file']), int(r['line']), int(span)))
    first, at = {}, {}
    for file, line, span in lines:
        if file not in files or span not in spans or spans[span][0] not in segs:
            continue
        seg, start, size = spans[span]
        address = segs[seg] + start
        name = files[file].replace('/', '\\')
        out.append('range %s %d %x %x' % (name, line, address, size))
        first.setdefault((name, line & 0xFFFF), address)
        at.setdefault(address, (name, line & 0xFFFF, size))
    for (name, line), address in first.items():
        out.append('first %s %d %x' % (name, line, address))
    for address, (name, line, size) in sorted(at.items()):
        out.append('at %s %d %x %x' % (name, line, address, size))
    print('\n'.join(out))


main()
