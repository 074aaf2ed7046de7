#!/usr/bin/env python3
"""A 1450XLD controller firmware of our own for the board's 8048, from a table assembler.

    xld8048_fw.py [--tong] OUT.bin [LISTING]

writes the 4,096-byte image (bank 1 a copy of bank 0) and, when asked, a listing of one
"address mnemonic operands" line per instruction, lower case, hex numbers as d48 prints them
("#90h", "0a3h"), jump targets as addresses.

The firmware serves the computer's disk handler as the board does: every byte the computer
writes sets busy (T0); the firmware takes it from the host latch (MOVX with port 1 bit 3 clear,
port 2 bit 5 set), puts its answer in the output register (any MOVX write) and pulses port 1 bit
7 low, which releases busy. A frame is the device byte ($31 or $32), command, aux1, aux2 and
checksum; zeros before it are skipped. 'S' answers 'A', then on the next byte 'C', then the
drive status, the controller status (bit 7: the 2793 sees a ready disk), $E0, $00 and their
checksum. 'R' answers 'A', reads the sector through the 2793 into external RAM $00-$7F when the
next byte comes, answers 'C' or 'E', then the 128 bytes and their checksum. 'W' and 'P' answer
'A', take 128 bytes and a checksum into external RAM, and on one more byte write the sector and
answer 'C' or 'E'. Anything else answers 'N'. Sectors are 18 a track, single density; the
controller status is the complement of the 2793's status after the command.
"""

import sys

# Port 1: FDC register in bits 0-1, bit 4 single density, bit 7 busy latching; the standard
# board's bit 3 selects its own devices and bit 5 the RAM over the FDC, the "TONG" board's bit 5
# its own devices and bit 6 the RAM.
TONG = '--tong' in sys.argv
P1_HOST = 0x90
P1_RAM = 0xF0 if TONG else 0xB8
P1_FDC = 0xB0 if TONG else 0x98  # + register
P2_IDLE = 0x20  # host latch readable, motor off
P2_MOTOR = 0x30

# Internal RAM.
FRAME = 0x20  # device, command, aux1, aux2, checksum
DSTAT = 0x26  # drive status
CSTAT = 0x27  # controller status
TRACK = 0x28
SECTOR = 0x29

# Opcodes: mnemonic -> (opcode, operand kind): None, 'imm' (#d), 'addr8' (in-page target),
# 'addr11' (JMP, CALL).
OPS = {
    'nop': (0x00, None), 'ret': (0x83, None), 'dis i': (0x15, None), 'clr a': (0x27, None),
    'cpl a': (0x37, None), 'inc a': (0x17, None), 'dec a': (0x07, None), 'clr c': (0x97, None),
    'outl p1,a': (0x39, None), 'outl p2,a': (0x3A, None),
    'mov a,#': (0x23, 'imm'), 'add a,#': (0x03, 'imm'), 'addc a,#': (0x13, 'imm'),
    'anl a,#': (0x53, 'imm'), 'orl a,#': (0x43, 'imm'), 'xrl a,#': (0xD3, 'imm'),
    'orl p1,#': (0x89, 'imm'), 'anl p1,#': (0x99, 'imm'),
    'jmp': (0x04, 'addr11'), 'call': (0x14, 'addr11'),
    'jz': (0xC6, 'addr8'), 'jnz': (0x96, 'addr8'), 'jc': (0xF6, 'addr8'), 'jnc': (0xE6, 'addr8'),
    'jt0': (0x36, 'addr8'), 'jnt0': (0x26, 'addr8'),
}
for b in range(8):
    OPS['jb%d' % b] = ((b << 5) | 0x12, 'addr8')
for r in range(8):
    OPS['mov a,r%d' % r] = (0xF8 + r, None)
    OPS['mov r%d,a' % r] = (0xA8 + r, None)
    OPS['mov r%d,#' % r] = (0xB8 + r, 'imm')
    OPS['inc r%d' % r] = (0x18 + r, None)
    OPS['add a,r%d' % r] = (0x68 + r, None)
    OPS['addc a,r%d' % r] = (0x78 + r, None)
    OPS['djnz r%d,' % r] = (0xE8 + r, 'addr8')
for i in range(2):
    OPS['mov a,@r%d' % i] = (0xF0 + i, None)
    OPS['mov @r%d,a' % i] = (0xA0 + i, None)
    OPS['mov @r%d,#' % i] = (0xB0 + i, 'imm')
    OPS['movx a,@r%d' % i] = (0x80 + i, None)
    OPS['movx @r%d,a' % i] = (0x90 + i, None)


def program():
    """The firmware: (label or None, mnemonic, operand) rows."""
    rows = []

    def L(name):
        rows.append((name, None, None))

    def I(mnemonic, operand=None):
        rows.append((None, mnemonic, operand))

    def fdc(reg):  # selects a 2793 register
        I('mov a,#', P1_FDC + reg)
        I('outl p1,a')

    def select(p1):
        I('mov a,#', p1)
        I('outl p1,a')

    I('jmp', 'start')
    I('nop')
    I('jmp', 'start')  # 003: external interrupt (never enabled)
    I('nop')
    I('nop')
    I('jmp', 'start')  # 007: timer interrupt (never enabled)

    L('start')
    I('dis i')
    select(P1_HOST)
    I('mov a,#', P2_IDLE)
    I('outl p2,a')
    I('mov r0,#', DSTAT)
    I('mov @r0,#', 0x00)
    I('mov r0,#', CSTAT)
    I('mov @r0,#', 0xFF)
    I('mov a,#', 0x00)  # restore
    I('call', 'command')

    L('idle')
    I('mov r2,#', 0)
    L('frame')
    I('call', 'take')
    I('mov r3,a')
    I('mov a,r2')
    I('jnz', 'store')
    I('mov a,r3')
    I('jz', 'next')
    L('store')
    I('mov a,r2')
    I('add a,#', FRAME)
    I('mov r0,a')
    I('mov a,r3')
    I('mov @r0,a')
    I('inc r2')
    I('mov a,r2')
    I('xrl a,#', 5)
    I('jz', 'framed')
    L('next')
    I('call', 'release')
    I('jmp', 'frame')

    L('framed')
    I('mov r0,#', FRAME + 1)
    for command, target in ((0x53, 'status'), (0x52, 'read'), (0x57, 'write'), (0x50, 'write')):
        I('mov a,@r0')
        I('xrl a,#', command)
        I('jnz', 'not%02x' % command)
        I('jmp', target)
        L('not%02x' % command)
    I('mov r0,#', DSTAT)
    I('mov a,@r0')
    I('orl a,#', 0x01)
    I('mov @r0,a')
    I('mov a,#', 0x4E)  # 'N'
    I('call', 'answer')
    I('jmp', 'idle')

    # 'S': four bytes and their checksum from external RAM 0-4.
    L('status')
    I('mov a,#', 0x41)
    I('call', 'answer')
    I('call', 'take')
    I('mov r1,#', 0)
    I('mov r0,#', DSTAT)
    I('mov a,@r0')
    I('call', 'keep')
    I('anl a,#', 0xF8)
    I('mov @r0,a')
    fdc(0)
    I('movx a,@r0')
    I('cpl a')
    I('anl a,#', 0x80)
    I('mov r3,a')
    I('mov r0,#', CSTAT)
    I('mov a,@r0')
    I('anl a,#', 0x7F)
    I('add a,r3')
    I('call', 'keep')
    I('mov a,#', 0xE0)
    I('call', 'keep')
    I('mov a,#', 0x00)
    I('call', 'keep')
    I('mov r4,#', 4)
    I('mov a,#', 0x43)  # 'C'
    I('jmp', 'send')

    # 'R'
    I('page')
    L('read')
    I('mov a,#', 0x41)
    I('call', 'answer')
    I('call', 'take')
    I('call', 'locate')
    I('mov a,#', 0x80)  # read sector
    I('call', 'issue')
    I('mov r1,#', 0)
    L('rdpoll')
    fdc(0)
    I('movx a,@r0')
    I('jb1', 'rddata')
    I('jb0', 'rdpoll')
    I('call', 'result')
    I('mov r4,#', 128)
    I('jmp', 'send')
    L('rddata')
    fdc(3)
    I('movx a,@r0')
    I('mov r3,a')
    select(P1_RAM)
    I('mov a,r3')
    I('movx @r1,a')
    I('inc r1')
    I('jmp', 'rdpoll')

    # 'W', 'P'
    L('write')
    I('mov a,#', 0x41)
    I('call', 'answer')
    I('mov r1,#', 0)
    I('mov r4,#', 129)
    L('wrtake')
    I('call', 'take')
    I('mov r3,a')
    select(P1_RAM)
    I('mov a,r3')
    I('movx @r1,a')
    I('inc r1')
    I('call', 'release')
    I('djnz r4,', 'wrtake')
    I('call', 'take')
    I('call', 'locate')
    I('mov a,#', 0xA0)  # write sector
    I('call', 'issue')
    I('mov r1,#', 0)
    L('wrpoll')
    fdc(0)
    I('movx a,@r0')
    I('jb1', 'wrdata')
    I('jb0', 'wrpoll')
    I('call', 'result')
    I('call', 'answer')
    I('jmp', 'idle')
    L('wrdata')
    select(P1_RAM)
    I('movx a,@r1')
    I('inc r1')
    I('mov r3,a')
    fdc(3)
    I('mov a,r3')
    I('movx @r0,a')
    I('jmp', 'wrpoll')

    I('page')
    # Answers A ('C' or 'E'), then on each following byte the next of R4 bytes from external
    # RAM and, last, their checksum.
    L('send')
    I('call', 'answer')
    I('mov r1,#', 0)
    I('mov r5,#', 0)
    L('sendnext')
    I('call', 'take')
    select(P1_RAM)
    I('movx a,@r1')
    I('inc r1')
    I('mov r3,a')
    I('add a,r5')
    I('addc a,#', 0)
    I('mov r5,a')
    I('mov a,r3')
    I('call', 'answer')
    I('djnz r4,', 'sendnext')
    I('call', 'take')
    I('mov a,r5')
    I('call', 'answer')
    I('jmp', 'idle')

    # The 2793's status in A after a read or write: the controller status its complement,
    # drive status bit 2 on failure, cleared bits 0-2 on success; A = 'C' or 'E'.
    L('result')
    I('cpl a')
    I('mov r0,#', CSTAT)
    I('mov @r0,a')
    I('mov r3,a')
    I('mov r0,#', DSTAT)
    I('mov a,@r0')
    I('anl a,#', 0xF8)
    I('mov @r0,a')
    I('mov a,r3')
    I('xrl a,#', 0xFF)
    I('jz', 'good')
    I('mov a,@r0')
    I('orl a,#', 0x04)
    I('mov @r0,a')
    I('mov a,#', 0x45)  # 'E'
    I('ret')
    L('good')
    I('mov a,#', 0x43)  # 'C'
    I('ret')

    I('page')
    # Motor on, the head to the frame's track, the sector register set: track = (n - 1) / 18,
    # sector = (n - 1) mod 18 + 1 for n = aux1 + 256 x (aux2 AND 7).
    L('locate')
    I('mov a,#', P2_MOTOR)
    I('outl p2,a')
    I('mov r0,#', DSTAT)
    I('mov a,@r0')
    I('orl a,#', 0x10)
    I('mov @r0,a')
    I('mov r0,#', FRAME + 2)
    I('mov a,@r0')
    I('mov r6,a')  # low
    I('inc r0')
    I('mov a,@r0')
    I('anl a,#', 0x07)
    I('mov r7,a')  # high
    I('mov a,r6')  # n - 1
    I('add a,#', 0xFF)
    I('mov r6,a')
    I('mov a,r7')
    I('addc a,#', 0xFF)
    I('mov r7,a')
    I('mov r5,#', 0)  # track
    L('divide')
    I('mov a,r6')  # n - 18
    I('add a,#', 0x100 - 18)
    I('mov r3,a')
    I('mov a,r7')
    I('addc a,#', 0xFF)
    I('jnc', 'divided')  # borrow: n < 18
    I('mov r7,a')
    I('mov a,r3')
    I('mov r6,a')
    I('inc r5')
    I('jmp', 'divide')
    L('divided')
    fdc(3)
    I('mov a,r5')
    I('movx @r0,a')
    I('mov a,#', 0x10)  # seek
    I('call', 'command')
    fdc(2)
    I('mov a,r6')
    I('inc a')
    I('movx @r0,a')
    I('ret')

    # Writes command A and waits until the 2793 is idle; A = its status.
    L('command')
    I('call', 'issue')
    L('busy')
    I('movx a,@r0')
    I('jb0', 'busy')
    I('ret')

    # Writes command A; the status register stays selected.
    L('issue')
    I('mov r3,a')
    fdc(0)
    I('mov a,r3')
    I('movx @r0,a')
    I('ret')

    # Waits for the computer's byte; A = the byte, busy still set.
    L('take')
    I('jnt0', 'take')
    select(P1_HOST)
    I('movx a,@r0')
    I('ret')

    # A to the output register, then busy released.
    L('answer')
    I('mov r3,a')
    select(P1_HOST)
    I('mov a,r3')
    I('movx @r0,a')
    L('release')
    I('anl p1,#', 0x7F)
    I('orl p1,#', 0x80)
    I('ret')

    # A to external RAM at R1, R1 advanced; A kept.
    L('keep')
    I('mov r3,a')
    select(P1_RAM)
    I('mov a,r3')
    I('movx @r1,a')
    I('inc r1')
    I('ret')
    return rows


def hexd48(v):
    if v < 10:
        return str(v)
    s = '%02xh' % v
    return '0' + s if s[0] in 'abcdef' else s


def assemble(rows):
    labels = {}
    for pass_ in range(2):
        pc = 0
        out = bytearray()
        listing = []
        for label, mnemonic, operand in rows:
            if mnemonic == 'page':  # the next row starts a new page
                while pc & 0xFF:
                    out.append(0x00)
                    listing.append('%03x nop' % pc)
                    pc += 1
                continue
            if label:
                if pass_ == 0:
                    assert label not in labels, label
                    labels[label] = pc
                continue
            opcode, kind = OPS[mnemonic]
            text = mnemonic
            if kind is None:
                code = [opcode]
            elif kind == 'imm':
                code = [opcode, operand & 0xFF]
                text = mnemonic + hexd48(operand & 0xFF)
            else:
                target = labels.get(operand, 0) if isinstance(operand, str) else operand
                if kind == 'addr8':
                    if pass_:
                        assert (target & ~0xFF) == ((pc + 1) & ~0xFF), 'page crossed at %03x' % pc
                    code = [opcode, target & 0xFF]
                else:
                    code = [opcode | ((target >> 8) << 5), target & 0xFF]
                text = mnemonic + ('' if mnemonic.endswith(',') else ' ') + '%03x' % target
            listing.append('%03x %s' % (pc, text))
            out += bytes(code)
            pc += len(code)
        assert pc <= 2048
    image = bytes(out) + bytes(2048 - len(out))
    return image + image, listing


def main():
    args = [a for a in sys.argv[1:] if a != '--tong']
    image, listing = assemble(program())
    with open(args[0], 'wb') as f:
        f.write(image)
    if len(args) > 1:
        with open(args[1], 'w') as f:
            f.write('\n'.join(listing) + '\n')


if __name__ == '__main__':
    main()
