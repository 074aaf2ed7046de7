"""Checks the console's built-in help document and models what .help prints from it.

  consolehelp_check.py check <document>          problems found, one per line; none: "ok"
  consolehelp_check.py render <document> [name]  what ".help [name]" prints
  consolehelp_check.py sections <document>       for every name the headings hold, as written and
                                                 in capitals: "=== name" and what ".help name" prints
"""
import sys

# The console command table's rows, in table order.
TABLE_ROWS = """
a a8 ac al ap as ba bc bl bp bs bsc bt bta bx c da db dbi dbx dd df di dw dy e eb ew f fbx g gcr
gf gr gs gt gv h hma hmc hmd hme hmr hmp hmt hmu ib k lm lfe lfd lfl lft ln m o r s sw sa si st
stp t u vta vtc vtl vtr wb wc wl ww wx x ya yc yd yr yw .afx_highfilt .antic .bank .base .basic
.basic_dumpline .basic_dumpstack .basic_rebuildvnt .basic_rebuildvvt .basic_save .basic_vars
.batch .beam .ciodevs .covox .crc .ctc .custom .devices .device_info .diskdumpsec .diskorder
.diskreadsec .disktrack .diskwritesec .dlhistory .ds1305 .dma .dmamap .dmabuf .dumpdlist
.dumpdsm .dumpsnap .echo .error .fdc .fpaccel .gtia .help .history .ide .ide_dumpsec .ide_rdsec
.ide_wrsec .iocb .kmkjzide .loadksym .loadobj .loadstate .loadsym .logclose .logopen .map
.netstat .netpcap .netpcapclose .onexeload .onexerun .onexelist .onexeclear .pagesums
.pathbreak .pathdump .pathrecord .pathreset .pclink .pbi .pia .pokey .printf
.profile_beginframe .profile_endframe .rapidus .readmem .reload .restart .riot .savestate
.side3 .sourcemode .tape .tapedata .tracecio .tracesio .traceser .sdx_loadsyms .sid .sio
.sprintf .sum .ultimate .unloadsym .via .vbxe .vbxe_xdl .vbxe_xdlhistory .vbxe_bl
.vbxe_traceblits .vbxe_pal .vectors .warmreset .writemem
""".split()

# The rows without a section.
EXCUSED = {'.afx_highfilt', '.error', '.fdc', '.help', '.history', '.sid'}

# The sections in document order; ";" separates sections, "," joins the names of one heading.
SECTIONS = """
`; ~; ?; a; a8; ac, al, as; ap; ba; bc; bl; bp; bsc; bt; bta; bx; bs; c;
da, db, dbi, dd, df, di, dw; dbx; dy; e, eb, ew; f; fbx; g; gcr; gf; gr; gs; gt; gv; h; hma;
hmc; hmd; hme; hmp; hmr; hmt; hmu; ib; k; lfd, lfe, lfl, lft; lm; ln; m; o; r; s, sa, si, sw;
st; stp; t; u; vta, vtc, vtl, vtr; wb, wc, wl, ww; wx; x; ya, yc, yd, yr, yw; .antic; .bank;
.base; .basic; .basic_dumpline; .basic_dumpstack; .basic_rebuildvnt; .basic_rebuildvvt;
.basic_save; .basic_vars; .batch; .beam; .ciodevs; .covox; .crc; .ctc; .custom; .devices;
.device_info; .diskdumpsec; .diskorder; .diskreadsec; .disktrack; .diskwritesec; .dlhistory;
.ds1305; .dma; .dmabuf; .dmamap; .dumpdlist; .dumpdsm; .dumpsnap; .echo; .fpaccel; .gtia; .ide;
.ide_dumpsec; .ide_rdsec; .ide_wrsec; .iocb; .kmkjzide; .loadksym; .loadobj; .loadstate;
.loadsym; .logopen; .logclose; .map; .netpcap, .netpcapclose; .netstat;
.onexeclear, .onexelist, .onexeload, .onexerun; .pagesums;
.pathdump, .pathrecord, .pathreset, .pathbreak; .pbi; .pclink; .pia; .pokey; .printf;
.profile_beginframe, .profile_endframe; .rapidus; .readmem; .reload; .restart; .riot;
.savestate; .side3; .sdx_loadsyms; .sio; .sourcemode; .sprintf; .sum; .tape; .tapedata;
.tracecio; .traceser; .tracesio; .ultimate; .unloadsym; .vbxe; .vbxe_bl; .vbxe_pal;
.vbxe_traceblits; .vbxe_xdl; .vbxe_xdlhistory; .vectors; .via; .warmreset; .writemem
"""
EXPECTED = [[n.strip() for n in s.split(',')] for s in SECTIONS.replace('\n', ' ').split(';')]

TRAILER = [
    '',
    'Commands <xaddress> accept extended addresses:',
    '  $0000      CPU view of primary memory',
    '  $01:0000   CPU view, 65C816 high memory',
    "  $EF'4000   CPU view, extended memory ($4000 with PORTB=$EF)",
    '  n:$0000    ANTIC view of primary memory',
    '  v:$00000   VBXE memory',
    '  r:$0000    Main memory',
    '  rom:$0000  System ROM (OS, BASIC, self-test)',
    '  x:$00000   Extended memory',
    '  cart:$0000 Cartridge ROM, linear view',
    "  t:$01'A000 Cartridge memory, banked view (bank $01, address $A000)",
    '',
    'Some commands support length syntax:',
    '  db siov L100',
    '  db 4000 L>5FFF',
    '',
    'Commands taking <path> also accept ? to interactively select the file.',
    '',
    'Use .help <command> for detailed help on that command.',
]


def split_lines(data):
    """Lines as the console's reader splits them: CR, LF, CR LF and LF CR end a line."""
    lines, cur, i = [], [], 0
    while i < len(data):
        c = data[i]
        if c in '\r\n':
            lines.append(''.join(cur))
            cur = []
            if i + 1 < len(data) and data[i + 1] in '\r\n' and data[i + 1] != c:
                i += 1
        else:
            cur.append(c)
        i += 1
    if cur:
        lines.append(''.join(cur))
    return lines


def shown(line):
    """A line without its marker and one space after it."""
    rest = line[1:]
    return rest[1:] if rest.startswith(' ') else rest


def heading_names(line):
    """The names of a heading line and the text after the name list."""
    p = shown(line)
    names = []
    while True:
        end = 0
        while end < len(p) and p[end] not in ' ,':
            end += 1
        names.append(p[:end])
        if end < len(p) and p[end] == ',':
            p = p[end + 1:].lstrip(' ')
            continue
        return names, p[end:]


def render(lines, name):
    out = []
    if name is None:
        for line in lines:
            if line[:1] in ('!', '+', '.', '>'):
                out.append(shown(line) + '\n')
        return ''.join(out)
    in_section = detail = False
    for line in lines:
        m = line[:1]
        if m in ('!', '>'):
            continue
        if m in ('+', '^'):
            if in_section:
                break
            if any(len(n) == len(name) and n.lower() == name.lower() for n in heading_names(line)[0]):
                in_section = True
                out.append(shown(line) + '\n')
        elif in_section:
            out.append(shown(line) + '\n')
            if m not in ('', '.'):
                detail = True
    if not detail:
        out.append('\n  No detailed help available for command: %s.\n' % name)
    return ''.join(out)


def check(raw):
    problems = []
    try:
        text = raw.decode('ascii')
    except UnicodeDecodeError:
        return ['not ASCII']
    if not text.endswith('\r\n'):
        problems.append('the document does not end with CR LF')
    body = text[:-2] if text.endswith('\r\n') else text
    lines = body.split('\r\n')
    for n, line in enumerate(lines, 1):
        if '\r' in line or '\n' in line:
            problems.append('line %d: a line end other than CR LF' % n)
        if '\t' in line:
            problems.append('line %d: a tab' % n)
        if line != line.rstrip(' '):
            problems.append('line %d: trailing blanks' % n)
    if split_lines(text) != lines:
        problems.append('the reader splits the document differently')

    # Sections: a heading and the lines up to the next heading; the trailer ends the document.
    sections = []
    trailer = []
    for n, line in enumerate(lines, 1):
        m = line[:1]
        if trailer and m != '.':
            problems.append('line %d: text after the trailer' % n)
        if m in ('+', '^'):
            names, title = heading_names(line)
            if line[1:2] != ' ' or line[2:3] == ' ':
                problems.append('line %d: a heading is its marker, one space and the names' % n)
            if not title.startswith(' ') or not title.strip():
                problems.append('line %d: a heading needs a title after its names' % n)
            sections.append({'line': n, 'marker': m, 'names': names, 'overview': [], 'detail': 0})
        elif m == '.':
            trailer.append(shown(line))
        elif not sections:
            problems.append('line %d: text before the first heading' % n)
        elif m == '>':
            sections[-1]['overview'].append((n, shown(line).split(' ')[0]))
        elif m == '!':
            problems.append('line %d: an overview-only line' % n)
        elif line:
            if not line.startswith('    '):
                problems.append('line %d: a detail line is indented by four blanks' % n)
            sections[-1]['detail'] += 1

    got = [s['names'] for s in sections]
    if got != EXPECTED:
        for i, (g, e) in enumerate(zip(got, EXPECTED)):
            if g != e:
                problems.append('section %d: %s where %s belongs' % (i + 1, ', '.join(g), ', '.join(e)))
                break
        if len(got) != len(EXPECTED):
            problems.append('%d sections, %d expected' % (len(got), len(EXPECTED)))

    for s in sections:
        group = len(s['names']) > 1
        label = 'line %d (%s)' % (s['line'], ', '.join(s['names']))
        if s['marker'] != ('^' if group else '+'):
            problems.append('%s: %s heading' % (label, 'a group needs a "^"' if group else 'a single command needs a "+"'))
        listed = [name for _, name in s['overview']]
        if group and listed != s['names']:
            problems.append('%s: overview lines %s' % (label, listed))
        if not group and listed:
            problems.append('%s: overview lines outside a group' % label)
        if s['names'] == ['.antic']:
            if s['detail']:
                problems.append('%s: has detail lines' % label)
        elif not s['detail']:
            problems.append('%s: no detail lines' % label)

    named = [n for s in sections for n in s['names']]
    for row in TABLE_ROWS:
        if row in EXCUSED:
            if row in named:
                problems.append('%s has a section' % row)
        elif row not in named:
            problems.append('%s has no section' % row)
    for n in named:
        if n.startswith('.autotest_'):
            problems.append('%s has a section' % n)
    if len(set(named)) != len(named):
        problems.append('a command is named by two headings')

    if trailer != TRAILER:
        problems.append('the trailer differs: %r' % trailer)
    return problems


def main():
    mode, path = sys.argv[1], sys.argv[2]
    raw = open(path, 'rb').read()
    if mode == 'check':
        problems = check(raw)
        print('\n'.join(problems) if problems else 'ok')
    elif mode == 'sections':
        lines = split_lines(raw.decode('ascii'))
        for line in lines:
            if line[:1] in ('+', '^'):
                for name in heading_names(line)[0]:
                    for form in sorted({name, name.upper()}, reverse=True):
                        sys.stdout.write('=== %s\n%s' % (form, render(lines, form)))
    else:
        name = sys.argv[3] if len(sys.argv) > 3 else None
        sys.stdout.write(render(split_lines(raw.decode('ascii')), name))


if __name__ == '__main__':
    main()
