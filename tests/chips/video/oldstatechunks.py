"""Chunks of the older save-state format for ANTIC ("ANTC") and GTIA ("GTIA"), built with
struct from the field lists of the format. Prints one line per payload: a name and its bytes in
hex. The test loads them and checks the chips against the values written here."""
import struct
import sys


def antic_arch():
    # DMACTL, CHACTL, DLIST, HSCROL, VSCROL, PMBASE, CHBASE, NMIEN, NMIST (masks apply on load)
    return struct.pack('<BBHBBBBBB', 0xFE, 0xFD, 0x3000, 0xF7, 0xF3, 0x87, 0xE1, 0xFF, 0x40)


def antic_private(x=40, y=300, lines=312, positions=(3, 5, 2), queue=2, truncate=0):
    b = struct.pack('<IIII', x, y, lines, lines - 1)
    b += struct.pack('<BBB', 0, 1, 1)                 # dl_extra_loads_pending, dl_active, in time
    b += struct.pack('<iiiii', 30, 30, 0, 0, 0)       # display, decode counters, offsets, last check x
    b += struct.pack('<12B', 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0xC0, 0xC0)
    b += struct.pack('<II', 3, 8)                     # row counter, row count
    b += struct.pack('<BB', 5, 5)                     # latched VSCROL twice
    b += struct.pack('<HH', 0x4000, 0x0123)           # row DMA pointer base, offset
    b += struct.pack('<I', 1)                         # push cycle mask
    b += struct.pack('<BBBB', 0, 0, 0, 0)             # abnormal and ending patterns, shifter
    b += struct.pack('<iiiI', 0xE000, 2, 3, 3)        # char fetch ptr, width shift, hscroll offset, push mode
    b += struct.pack('<B', 1)                         # hires mode
    b += struct.pack('<10I', 2, 2, 24, 104, 18, 98, 98, 0, 0, 0)
    b += struct.pack('<BBB', 0x02, 0x02, 0x02)        # DL control previous, current, next
    b += bytes(range(128)) + bytes(range(128, 256)) + bytes((i * 7) & 255 for i in range(240))
    b += struct.pack('<Hi', 0x3003, 0)                # DLIST latch, WSYNC pending
    b += struct.pack('<BB', 0, 0)                     # phantom player DMA, missile DMA disabled late
    b += struct.pack('<I', queue)
    for i in range(queue):
        b += struct.pack('<IBB', 1000 + i, 9, 0x80)   # old queue entries: skipped
    b += struct.pack('<BBB', *positions)
    return b[:len(b) - truncate]


def gtia_arch():
    b = bytes([10, 20, 30, 40, 50, 60, 70, 80])       # HPOSP0-3, HPOSM0-3
    b += bytes([0xFD, 1, 2, 3, 0xE4])                 # SIZEP0-3 (AND 3), SIZEM
    b += bytes([0x11, 0x22, 0x33, 0x44, 0x1B])        # GRAFP0-3, GRAFM
    b += bytes([0x12, 0x24, 0x36, 0x48, 0x5A, 0x6C, 0x7E, 0x80, 0x93])  # COLPM0-3, COLPF0-3, COLBK
    b += bytes([0x31, 0x13, 0x07, 0x08])              # PRIOR, VDELAY, GRACTL, CONSOL
    return b


def gtia_private(next_change=1, count=2):
    b = bytes([0x01, 0x12, 0x24, 0x48, 0x31, 0x02, 0x74, 0x48])   # P0-3 then M0-3 collisions
    b += struct.pack('<BB', 0, 0x31)                  # hires treatment, active PRIOR
    b += struct.pack('<I', 2) + bytes([230, 0x00, 99, 231, 0x1E, 0])   # pending: HPOSP0, HITCLR
    b += struct.pack('<IIIBB', 34, next_change, count, 1, 0x31)
    b += bytes([40, 0x1A, 0x44, 50, 0x1A, 0x46])[:3 * count]
    return b


payloads = {
    'antc_arch': antic_arch(),
    'antc_private': antic_private(),
    'antc_private_ntsc': antic_private(x=200, y=270, lines=262, positions=(3, 5, 2)),
    'antc_private_position_past_x': antic_private(x=4, positions=(3, 5, 2)),
    'antc_private_truncated': antic_private(truncate=1),
    'gtia_arch': gtia_arch(),
    'gtia_private': gtia_private(),
    'gtia_private_bad_index': gtia_private(next_change=3),
}
for name, data in payloads.items():
    sys.stdout.write('%s %s\n' % (name, data.hex()))
