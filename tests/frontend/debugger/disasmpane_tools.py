#!/usr/bin/env python3
"""Listings of small programs made by Debian's cc65, for the disassembly pane's tests.

  da65 6502|65c02        the program of that CPU assembled at $2000 with ca65 and ld65, then
                         disassembled by da65; one line per instruction: "ADDR BYTES MNEMONIC"
  ca65 m8x8|m8x16|m16x8|m16x16
                         a 65C816 program in those register widths, assembled by ca65 with a
                         listing; one line per instruction, taken from the listing
  ca65 smart             a 65C816 program that changes its widths with REP and SEP, starting
                         with 8-bit registers, assembled by ca65 in smart mode (which follows
                         REP and SEP as the CPU would); listed the same way

ADDR is four upper-case hex digits, BYTES the instruction's bytes as upper-case hex pairs joined
by "-", MNEMONIC upper case."""

import os
import re
import subprocess
import sys
import tempfile

PROGRAMS = {
    "6502": """
start:  lda #$12
        sta $D40A
        ldx $80
        lda ($82),y
        sta $0600,x
        inc $0601,x
        asl a
        bne start
        jsr sub
        jmp (vector)
sub:    rol $85,x
        bit $1234
        rts
vector: cmp ($90,x)
        jmp start
        rti
""",
    "65c02": """
start:  bra next
next:   stz $80
        phx
        ply
        tsb $1234
        lda ($80)
        jmp (table,x)
table:  inc a
        bit #$40
        rts
""",
}

WIDTHS = {"m8x8": (".a8", ".i8"), "m8x16": (".a8", ".i16"), "m16x8": (".a16", ".i8"), "m16x16": (".a16", ".i16")}

PROGRAM_816 = """
start:  lda #$12
        ldx #$34
        ldy #$56
        and #$78
        cpx #$9A
        jsl $123456
        lda $123456,x
        sta [$80],y
        pea $1234
        mvn $010000,$020000
        brl start
        rtl
"""

PROGRAM_816_SMART = """
        .smart +
start:  lda #$12
        rep #$30
        lda #$1234
        ldx #$5678
        sep #$20
        lda #$12
        ldy #$9ABC
        sep #$10
        ldx #$34
        rep #$20
        and #$3456
        lda $80
        rtl
"""

LISTING = re.compile(r"^([0-9A-F]{6})\s+\d+\s+((?:[0-9A-F]{2} )+)\s*(?:\w+:)?\s*([a-z]{3})\b")


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, capture_output=True)


def listing(d, source, cpu):
    with open(os.path.join(d, "a.s"), "w") as f:
        f.write('        .setcpu "%s"\n        .org $2000\n%s' % (cpu, source))
    run(["ca65", "-l", "a.lst", "a.s", "-o", "a.o"], d)
    out = []
    with open(os.path.join(d, "a.lst")) as f:
        for line in f:
            m = LISTING.match(line)
            if m:
                out.append((int(m.group(1), 16), m.group(2).split(), m.group(3).upper()))
    return out


def da65(cpu):
    with tempfile.TemporaryDirectory() as d:
        lines = listing(d, PROGRAMS[cpu], "6502" if cpu == "6502" else "65C02")
        data = bytes(int(b, 16) for _, code, _ in lines for b in code)
        with open(os.path.join(d, "a.bin"), "wb") as f:
            f.write(data)
        text = subprocess.run(["da65", "--cpu", cpu, "--comments", "4", "-S", "0x2000", "a.bin"], cwd=d,
                              check=True, capture_output=True, text=True).stdout
        for line in text.splitlines():
            m = re.match(r"^(?:\w+:)?\s+([a-z]{3})\b.*;\s*([0-9A-F]{4})\s+((?:[0-9A-F]{2} ?)+)", line)
            if m:
                print("%s %s %s" % (m.group(2), "-".join(m.group(3).split()), m.group(1).upper()))


def ca65(width):
    a, i = WIDTHS.get(width, (".a8", ".i8"))
    program = PROGRAM_816_SMART if width == "smart" else PROGRAM_816
    with tempfile.TemporaryDirectory() as d:
        for address, code, mnemonic in listing(d, "        %s\n        %s\n%s" % (a, i, program), "65816"):
            print("%04X %s %s" % (address, "-".join(code), mnemonic))


if __name__ == "__main__":
    {"da65": da65, "ca65": ca65}[sys.argv[1]](sys.argv[2])
