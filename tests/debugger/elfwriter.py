#!/usr/bin/env python3
"""32-bit ELF files with DWARF 5 debugging sections, built with struct, in either byte order.

  elfwriter.py CASE little|big OUT

Cases:
  full          three compile units (one of 4-byte addresses, two of 2-byte addresses with a
                string offset and address table each) and a type unit; subprograms whose names
                and ranges use every string and address form, and attributes of the other forms
                to step over; line programs of both address sizes, one with an opcode base of 14
                and a standard opcode 13 taking two operands
  class64       the header of a 64-bit file
  onesection    one section header, the section-name table itself
  noabbrev      .debug_info without .debug_abbrev
  shortinfo     a .debug_info of 6 bytes
  badabbrev     a unit whose abbreviation offset lies beyond .debug_abbrev
  badstrx       a name's string index beyond the string offset table
  unterminated  a name of form string that runs to the end of its unit
  bigcode       an abbreviation code of five bytes whose last is 0x10
  linev4        a line program of version 4
  linetrunc     a line program longer than its section
  nobits        a line table section without contents that claims almost 4 GiB
  crowded       an abbreviation of 100,000 attributes that take no bytes, used by a million
                entries
"""
import struct
import sys


class Buf:
    def __init__(self, big):
        self.e = '>' if big else '<'
        self.b = bytearray()

    def u8(self, v): self.b += struct.pack('B', v); return self
    def u16(self, v): self.b += struct.pack(self.e + 'H', v); return self
    def u32(self, v): self.b += struct.pack(self.e + 'I', v); return self
    def raw(self, data): self.b += data; return self
    def cstr(self, s): self.b += s.encode() + b'\0'; return self

    def uleb(self, v):
        while True:
            byte = v & 0x7F
            v >>= 7
            self.b.append(byte | (0x80 if v else 0))
            if not v:
                return self

    def sleb(self, v):
        while True:
            byte = v & 0x7F
            v >>= 7
            done = (v == 0 and not byte & 0x40) or (v == -1 and byte & 0x40)
            self.b.append(byte | (0 if done else 0x80))
            if done:
                return self

    def __len__(self): return len(self.b)


def unit(big, body, length=None):
    """A unit: its 32-bit length, then the body."""
    return Buf(big).u32(len(body) if length is None else length).raw(bytes(body)).b


# DWARF 5 numbers used below.
TAG_CU, TAG_TYPE, TAG_SUB, TAG_VAR = 0x11, 0x13, 0x2E, 0x34
AT_NAME, AT_LOW, AT_HIGH, AT_PRODUCER, AT_EXTERNAL, AT_LOCATION, AT_BYTE_SIZE = 0x03, 0x11, 0x12, 0x25, 0x3F, 0x02, 0x0B
AT_DECLARATION, AT_FRAME, AT_TYPE, AT_STR_BASE, AT_ADDR_BASE = 0x3C, 0x40, 0x49, 0x72, 0x73
F_ADDR, F_BLOCK2, F_BLOCK4, F_DATA2, F_DATA4, F_DATA8, F_STRING, F_BLOCK, F_BLOCK1 = 0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A
F_DATA1, F_FLAG, F_SDATA, F_STRP, F_UDATA, F_REF_ADDR, F_REF1, F_REF2, F_REF4 = 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13
F_REF8, F_REF_UDATA, F_INDIRECT, F_SEC_OFFSET, F_EXPRLOC, F_FLAG_PRESENT, F_STRX, F_ADDRX = range(0x14, 0x1C)
F_LINE_STRP, F_IMPLICIT, F_DATA16, F_STRX1, F_STRX2, F_ADDRX1, F_ADDRX2 = 0x1F, 0x21, 0x1E, 0x25, 0x26, 0x29, 0x2A


def abbrev(big, entries):
    """entries: (code, tag, children, [(attribute, form[, implicit value])])"""
    b = Buf(big)
    for code, tag, children, attrs in entries:
        b.uleb(code).uleb(tag).u8(children)
        for a in attrs:
            b.uleb(a[0]).uleb(a[1])
            if a[1] == F_IMPLICIT:
                b.sleb(a[2])
        b.uleb(0).uleb(0)
    return b.uleb(0).b


class Strings:
    """.debug_str with its offset tables, one per unit."""

    def __init__(self, big):
        self.big, self.str, self.offsets, self.tables = big, bytearray(b'\0'), bytearray(), []

    def add(self, s):
        at = len(self.str)
        self.str += s.encode() + b'\0'
        return at

    def table(self, names):
        """Appends a table for the names; the position of its first entry (the unit's base)."""
        body = Buf(self.big).u16(5).u16(0)
        for n in names:
            body.u32(self.add(n))
        self.offsets += unit(self.big, body.b)
        return len(self.offsets) - 4 * len(names)


def addr_table(big, section, addresses, size=2):
    body = Buf(big).u16(5).u8(size).u8(0)
    for a in addresses:
        body.raw(struct.pack(('>' if big else '<') + ('H' if size == 2 else 'I'), a))
    section += unit(big, body.b)
    return len(section) - size * len(addresses)


def line_program(big, address_size, opcode_base, lengths, files, line_str, program, dirs=('/src',)):
    """A version 5 line program; files are (path, directory index)."""
    h = Buf(big)
    h.u8(1).u8(1).u8(1).u8(0xFB).u8(14).u8(opcode_base)   # min insn, max ops, is_stmt, base -5, range, opcode base
    for n in lengths:
        h.u8(n)
    h.u8(1).uleb(1).uleb(F_STRING)                        # directories: a path as a string
    h.uleb(len(dirs))
    for d in dirs:
        h.cstr(d)
    h.u8(3).uleb(1).uleb(F_LINE_STRP).uleb(2).uleb(F_UDATA).uleb(5).uleb(F_DATA16)
    h.uleb(len(files))
    for path, directory in files:
        at = len(line_str)
        line_str += path.encode() + b'\0'
        h.u32(at).uleb(directory).raw(bytes(range(16)))
    body = Buf(big).u16(5).u8(address_size).u8(0).u32(len(h)).raw(bytes(h.b)).raw(bytes(program))
    return unit(big, body.b)


class Program:
    """Line program opcodes."""

    def __init__(self, big, address_size=2):
        self.b, self.big, self.size = Buf(big), big, address_size

    def set_address(self, a):
        self.b.u8(0).uleb(1 + self.size).u8(2)
        self.b.raw(struct.pack(('>' if self.big else '<') + ('H' if self.size == 2 else 'I'), a))
        return self

    def end(self): self.b.u8(0).uleb(1).u8(1); return self
    def copy(self): self.b.u8(1); return self
    def advance_pc(self, n): self.b.u8(2).uleb(n); return self
    def advance_line(self, n): self.b.u8(3).sleb(n); return self
    def set_file(self, n): self.b.u8(4).uleb(n); return self
    def column(self, n): self.b.u8(5).uleb(n); return self
    def const_add_pc(self): self.b.u8(8); return self
    def fixed_advance_pc(self, n): self.b.u8(9).u16(n); return self
    def op(self, *bs): self.b.raw(bytes(bs)); return self  # raw bytes; operands below 0x80


def elf(big, sections, class_byte=1, section_count=None, names_first=False, nobits=None):
    """The file: header, one program header, the sections' bytes, the section headers last.
    nobits: (name, size) of a section of type "no bits" claiming that size."""
    e = '>' if big else '<'
    names = bytearray(b'\0')
    order = [('.shstrtab', None)] + list(sections.items())
    name_at = {}
    for name, _ in order:
        name_at[name] = len(names)
        names += name.encode() + b'\0'
    blobs = {'.shstrtab': bytes(names)}
    blobs.update({k: bytes(v) for k, v in sections.items()})
    data = bytearray(52 + 32)
    offsets = {}
    for name, _ in order:
        offsets[name] = len(data)
        data += blobs[name]
    while len(data) % 4:
        data.append(0)
    shoff = len(data)
    headers = [] if names_first else [(0, 0, 0, 0)]
    headers += [(name_at[n], 3 if n == '.shstrtab' else 1, offsets[n], len(blobs[n])) for n, _ in order]
    if nobits:
        headers = [(n, 8, o, nobits[1]) if n == name_at[nobits[0]] else (n, k, o, z) for n, k, o, z in headers]
    if names_first:
        headers = headers[:1]
    for name, kind, offset, size in headers:
        data += struct.pack(e + '10I', name, kind, 0, 0, offset, size, 0, 0, 1, 0)
    count = len(headers) if section_count is None else section_count
    strndx = 0 if names_first else 1
    ident = b'\x7fELF' + bytes([class_byte, 2 if big else 1, 1]) + bytes(9)
    data[0:52] = ident + struct.pack(e + 'HHIIIIIHHHHHH', 2, 105, 1, 0x1000, 52, shoff, 0, 52, 32, 1, 40, count,
                                     strndx)
    data[52:84] = struct.pack(e + '8I', 1, 0, 0, 0, 0, 0, 5, 1)
    return bytes(data)


def full(big):
    s = Strings(big)
    addr = bytearray()
    line_str = bytearray(b'\0')
    info = bytearray()

    # Units of 4-byte addresses are left alone: this one's address would be misread.
    ab_wide_at = 0
    abbrevs = abbrev(big, [(1, TAG_CU, 1, []), (2, TAG_SUB, 0, [(AT_NAME, F_STRING), (AT_LOW, F_ADDR),
                                                                (AT_HIGH, F_DATA4)])])
    wide = Buf(big).u16(5).u8(1).u8(4).u32(ab_wide_at).uleb(1)
    wide.uleb(2).cstr('wide').u32(0x00012000).u32(0x10).uleb(0)
    info += unit(big, wide.b)

    # The main unit: its own tables, every form.
    ab_main_at = len(abbrevs)
    abbrevs += abbrev(big, [
        (1, TAG_CU, 1, [(AT_PRODUCER, F_STRX1), (AT_STR_BASE, F_SEC_OFFSET), (AT_ADDR_BASE, F_SEC_OFFSET)]),
        (2, TAG_SUB, 0, [(AT_NAME, F_STRX1), (AT_LOW, F_ADDRX1), (AT_HIGH, F_DATA2)]),
        (3, TAG_SUB, 0, [(AT_NAME, F_STRING), (AT_LOW, F_ADDR), (AT_HIGH, F_ADDR)]),
        (4, TAG_SUB, 0, [(AT_NAME, F_STRP), (AT_LOW, F_ADDR), (AT_HIGH, F_DATA1)]),
        (5, TAG_SUB, 0, [(AT_NAME, F_LINE_STRP), (AT_LOW, F_ADDRX), (AT_HIGH, F_IMPLICIT, 0x10)]),
        (6, TAG_SUB, 0, [(AT_NAME, F_STRX), (AT_DECLARATION, F_FLAG_PRESENT), (AT_EXTERNAL, F_FLAG)]),
        (7, TAG_SUB, 1, [(AT_FRAME, F_EXPRLOC), (AT_NAME, F_STRX2), (0x3A, F_BLOCK1), (0x3B, F_DATA8),
                         (0x39, F_SDATA), (AT_TYPE, F_REF4), (0x87, F_INDIRECT), (0x88, F_DATA16), (0x89, F_BLOCK),
                         (0x8A, F_BLOCK2), (0x8B, F_REF_UDATA), (AT_LOW, F_ADDRX2), (AT_HIGH, F_UDATA),
                         (0x8C, F_IMPLICIT, -300), (0x8D, F_SEC_OFFSET), (0x8E, F_REF1), (0x8F, F_REF2),
                         (0x90, F_REF8), (0x91, F_REF_ADDR), (0x92, F_BLOCK4)]),
        (8, TAG_VAR, 0, [(AT_NAME, F_STRING), (AT_LOCATION, F_EXPRLOC), (AT_BYTE_SIZE, F_DATA1)]),
    ])
    strings = s.table(['producer', 'alpha', 'gamma', 'delta'])
    addresses = addr_table(big, addr, [0x1000, 0x1100, 0x1200, 0x1300])
    strp = s.add('bystrp')
    linestr_name = len(line_str)
    line_str += b'linestr\0'
    main = Buf(big).u16(5).u8(1).u8(2).u32(ab_main_at)
    main.uleb(1).u8(0).u32(strings).u32(addresses)
    main.uleb(2).u8(1).u8(0).u16(0x20)                          # alpha $1000, 32 bytes
    main.uleb(3).cstr('same').u16(0x1100).u16(0x1100)           # an empty range: nothing
    main.uleb(3).cstr('ranged').u16(0x1100).u16(0x1180)         # ranged $1100, to $1180
    main.uleb(4).u32(strp).u16(0x1400).u8(4)                    # a direct .debug_str name: nothing
    main.uleb(5).u32(linestr_name).uleb(2)                      # linestr $1200, 16 bytes
    main.uleb(6).uleb(2).u8(1)                                  # a declaration: nothing
    main.uleb(7).uleb(1).u8(0x51).u16(3)                        # delta $1300, 0x44 bytes
    main.u8(2).raw(b'\xAA\xBB').raw(bytes(8)).sleb(-1000).u32(0)
    main.uleb(F_DATA2).u16(0x1234).raw(bytes(16)).uleb(3).raw(b'abc').u16(1).raw(b'z').uleb(200)
    main.u16(3).uleb(0x44)
    main.u32(0).u8(0).u16(0).raw(bytes(8)).u32(0).u32(2).raw(b'yy')
    main.uleb(8).cstr('var').uleb(1).u8(0x9C).u8(2)
    main.uleb(0)                                                # end of delta's children
    main.uleb(0).uleb(0)                                        # end of the unit's, and a null entry
    info += unit(big, main.b)

    # A second unit, whose indices count in tables of its own.
    ab_b_at = len(abbrevs)
    abbrevs += abbrev(big, [
        (1, TAG_CU, 1, [(AT_STR_BASE, F_SEC_OFFSET), (AT_PRODUCER, F_STRX1), (AT_ADDR_BASE, F_SEC_OFFSET)]),
        (2, TAG_SUB, 0, [(AT_NAME, F_STRX1), (AT_LOW, F_ADDRX1), (AT_HIGH, F_DATA1)]),
    ])
    strings_b = s.table(['producerB', 'beta'])
    addresses_b = addr_table(big, addr, [0x6000])
    second = Buf(big).u16(5).u8(1).u8(2).u32(ab_b_at)
    second.uleb(1).u32(strings_b).u8(0).u32(addresses_b)
    second.uleb(2).u8(1).u8(0).u8(8)                            # beta $6000, 8 bytes
    second.uleb(0)
    info += unit(big, second.b)

    # A type unit is not read.
    ab_type_at = len(abbrevs)
    abbrevs += abbrev(big, [(1, TAG_SUB, 0, [(AT_NAME, F_STRING), (AT_LOW, F_ADDR), (AT_HIGH, F_DATA1)])])
    typeunit = Buf(big).u16(5).u8(2).u8(2).u32(ab_type_at).raw(bytes(8)).u32(0)
    typeunit.uleb(1).cstr('typed').u16(0x7000).u8(1)
    info += unit(big, typeunit.b)

    standard = [0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1]
    # Rows of 4-byte addresses: left alone.
    wide_rows = Program(big, 4).set_file(0).set_address(0x00018000).copy().advance_pc(4).end()
    line = line_program(big, 4, 13, standard, [('wide.c', 0)], line_str, wide_rows.b.b)
    p = Program(big)
    p.set_file(0).set_address(0x1000).advance_line(4).copy()           # line 5 at $1000
    p.op(14 + (3 * 14) + (1 + 5))                                      # special: +3 bytes, line 6
    p.advance_pc(5).end()                                              # ends at $1008
    p.set_file(0).set_address(0x2000).advance_line(9).copy()           # line 10 at $2000 ...
    p.advance_line(1).copy()                                           # ... replaced by line 11
    p.op(13, 0x01, 0x21)                                               # a newer opcode, two operands
    p.column(3).fixed_advance_pc(4).end()                              # ends at $2004
    p.set_file(1).set_address(0x3000).advance_line(19).copy()          # line 20 at $3000 ...
    p.set_address(0x2FF0).advance_line(1).copy()                       # ... passed by none: dropped
    p.const_add_pc().fixed_advance_pc(0x1F).end()                      # line 21 from $2FF0 to $3020
    p.set_file(7).set_address(0x4000).copy().advance_pc(2).end()       # no such file: nothing
    p.set_file(0).set_address(0x5000).advance_line(29).copy()          # line 30 at $5000
    p.advance_pc(4).copy()                                             # line 30 at $5004, never ended
    line += line_program(big, 2, 14, standard + [2], [('a.c', 0), ('sub/b.c', 0)], line_str, p.b.b)

    return elf(big, {'.debug_abbrev': abbrevs, '.debug_info': info, '.debug_str': s.str,
                     '.debug_str_offsets': s.offsets, '.debug_addr': addr, '.debug_line': line,
                     '.debug_line_str': line_str, '.text': bytes(16)})


def small(big, entries, body, extra=None, info=None):
    """One 2-byte unit with the abbreviations and entry bytes given."""
    abbrevs = abbrev(big, entries)
    if info is None:
        info = unit(big, Buf(big).u16(5).u8(1).u8(2).u32(0).raw(body).b)
    sections = {'.debug_abbrev': abbrevs, '.debug_info': info}
    sections.update(extra or {})
    return sections


def main():
    name, big, out = sys.argv[1], sys.argv[2] == 'big', sys.argv[3]
    sub = [(1, TAG_SUB, 0, [(AT_NAME, F_STRING), (AT_LOW, F_ADDR), (AT_HIGH, F_DATA1)])]
    if name == 'full':
        data = full(big)
    elif name == 'class64':
        data = elf(big, small(big, sub, b''), class_byte=2)
    elif name == 'onesection':
        data = elf(big, {}, names_first=True)
    elif name == 'noabbrev':
        data = elf(big, {'.debug_info': small(big, sub, Buf(big).uleb(1).cstr('x').u16(1).u8(1).b)['.debug_info']})
    elif name == 'shortinfo':
        data = elf(big, small(big, sub, b'', info=bytes(6)))
    elif name == 'badabbrev':
        info = unit(big, Buf(big).u16(5).u8(1).u8(2).u32(0x1000).uleb(0).b)
        data = elf(big, small(big, sub, b'', info=info))
    elif name == 'badstrx':
        s = Strings(big)
        base = s.table(['only'])
        entries = [(1, TAG_CU, 1, [(AT_STR_BASE, F_SEC_OFFSET)]), (2, TAG_SUB, 0, [(AT_NAME, F_STRX1)])]
        body = Buf(big).uleb(1).u32(base).uleb(2).u8(1).uleb(0).b
        data = elf(big, small(big, entries, body, {'.debug_str': s.str, '.debug_str_offsets': s.offsets}))
    elif name == 'unterminated':
        data = elf(big, small(big, sub, Buf(big).uleb(1).raw(b'runs on').b))
    elif name == 'bigcode':
        data = elf(big, small(big, sub, bytes([0x80, 0x80, 0x80, 0x80, 0x10])))
    elif name in ('linev4', 'linetrunc'):
        body = Buf(big).u16(4 if name == 'linev4' else 5).u8(2).u8(0).u32(0)
        line = unit(big, body.b, length=len(body) + (100 if name == 'linetrunc' else 0))
        data = elf(big, small(big, sub, Buf(big).uleb(1).cstr('x').u16(0x100).u8(1).b, {'.debug_line': line}))
    elif name == 'nobits':
        line = unit(big, Buf(big).u16(5).u8(2).u8(0).u32(0).b)
        data = elf(big, small(big, sub, Buf(big).uleb(1).cstr('x').u16(0x100).u8(1).b, {'.debug_line': line}),
                   nobits=('.debug_line', 0xFFFFF000))
    elif name == 'crowded':
        crowd = [(1, TAG_VAR, 0, [(AT_EXTERNAL, F_FLAG_PRESENT)] * 100000)]
        data = elf(big, small(big, crowd, bytes([1]) * 1000000))
    else:
        sys.exit('unknown case ' + name)
    with open(out, 'wb') as f:
        f.write(data)


main()
