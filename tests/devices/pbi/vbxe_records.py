"""Save-state packages of the video board's record "QVSaveStateVbxe", built by hand: the JSON
document with the members as the record format lists them, local memory as "vbxe-mem.bin"
packed with struct (a blit list and its source bytes). Writes one package per case into the
directory given: valid, stopping, descending, partial, oversized, short."""
import json
import struct
import sys
import zipfile


def bcb(src, src_y, src_x, dst, dst_y, dst_x, w, h, and_mask, xor_mask, coll, zoom, pattern, control):
    """One blit control block, 21 bytes: 24-bit addresses, 13-bit row steps, signed column steps."""
    return struct.pack('<HBHbHBHbHBBBBBBB',
                       src & 0xFFFF, src >> 16, src_y & 0x1FFF, src_x,
                       dst & 0xFFFF, dst >> 16, dst_y & 0x1FFF, dst_x,
                       (w - 1) & 0x1FF, h - 1, and_mask, xor_mask, coll, zoom, pattern, control)


def memory(size=0x80000):
    m = bytearray(size)
    # Source bytes at $1000: i * 3 + 1 (never 0).
    for i in range(256):
        m[0x1000 + i] = (i * 3 + 1) & 0xFF or 1
    # The list at $20000: a copy of 16 x 4 from $1000 to $30000 (next), then a fill of 8 x 2 with
    # $5A at $31000.
    m[0x20000:0x20015] = bcb(0x1000, 16, 1, 0x30000, 256, 1, 16, 4, 0xFF, 0, 0, 0, 0, 0x08)
    m[0x20015:0x2002A] = bcb(0, 0, 1, 0x31000, 256, 1, 8, 2, 0x00, 0x5A, 0, 0, 0, 0x00)
    m[size - 1] = 0xA5
    return bytes(m)


def number(v):
    # The document keeps integers of 2^24 or more as strings.
    return str(v) if v >= 1 << 24 else v


def record(busy=0, blit=None, rows_left=0, stop_delay=0, changes=(), budget=0):
    pal = [0] * 1024
    pal[0x105] = 0xFFFFFF  # palette 1 entry 5: bit 0 of each component comes from bit 7
    pal[0x106] = 0x818181
    pal[0x107] = 0x7F7F7F
    pal[0x3FF] = 0xFF000000  # above the 24 bits: dropped
    return {
        '_type': 'QVSaveStateVbxe',
        'memory': 2,
        'arch_video_control': 0x03,  # XDL on, xcolor
        'arch_xdl_adr_x': 0x7FF00 | 0x80000,
        'arch_csel': 0x22,
        'arch_psel': 0x07,
        'arch_colmask': 0x0F,
        'arch_bl_adr_x': 0x20000,
        'arch_p_x': [0x12, 0x34, 0x56, 0x78],
        'arch_irq_control': 0x01,
        'arch_memac_b_control': 0x00,
        'arch_memac_control': 0x00,
        'arch_memac_bank_sel': 0x00,
        'arch_pal': [number(v) for v in pal],
        'arch_coldetect': 0x41,
        'arch_blt_collision_code': 0x33,
        'arch_blitter_busy': busy,
        'arch_irq_status': 0,
        'int_xdl_addr': 0x100,
        'int_xdl_repeat': 4,
        'int_pf_palette': 0x06,
        'int_ov_palette': 0x01,
        'int_ov_mode': 0x12,
        'int_ov_width': 2,
        'int_ov_addr': 0x12345,
        'int_ov_step': 0x1140,
        'int_ov_hscroll': 0x0B,
        'int_ov_vscroll': 0x02,
        'int_ov_chbase': 0x20,
        'int_ov_priority': 0xF0,
        'int_ov_text_row': 0x0C,
        'int_map_enabled': True,
        'int_map_addr': 0x60000,
        'int_map_step': 0x0200,
        'int_map_hscroll': 0x25,
        'int_map_vscroll': 0x03,
        'int_map_width': 0x27,
        'int_map_height': 0x07,
        'int_map_row': 0x02,
        'int_blit_list_addr': 0x20015,
        'int_blit_state': list(blit or bytes(21)),
        'int_blit_cycles_pending': number(budget & 0xFFFFFFFF),
        'int_blit_height_left': rows_left,
        'int_blit_yzoom_counter': 0,
        'int_blit_stop_delay': stop_delay,
        'int_gtia_pal': [0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98],
        'int_gtia_prior': 0x11,
        'int_gtia_changes': [b for c in changes for b in c],
    }


def package(path, rec, mem):
    doc = {'type': 'test', 'objects': [rec, {'_type': 'QVSaveStateMemoryBuffer', '_path': 'vbxe-mem.bin'}]}
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('savestate.json', json.dumps(doc, indent=1))
        z.writestr('vbxe-mem.bin', mem)


def main():
    out = sys.argv[1]
    good = ((10, 0x16, 0x30), (20, 0x12, 0x28))
    # The copy block of the list at its second row: 999 rows stored, as many as the block's
    # height (4) left; a budget of -16.
    running = bcb(0x1010, 16, 1, 0x30100, 256, 1, 16, 4, 0xFF, 0, 0, 0, 0, 0x08)
    package(out + '/valid.qvstate', record(2, running, 999, 0, good, -16), memory())
    # The fill ended: the stop time 300 cycles away.
    ended = bcb(0, 0, 1, 0x31200, 256, 1, 8, 2, 0x00, 0x5A, 0, 0, 0, 0x00)
    package(out + '/stopping.qvstate', record(2, ended, 0, 300, good), memory())
    package(out + '/descending.qvstate', record(changes=((20, 0x16, 0x30), (10, 0x12, 0x28))), memory())
    rec = record()
    rec['int_gtia_changes'] = [10, 0x16, 0x30, 20]
    package(out + '/partial.qvstate', rec, memory())
    package(out + '/oversized.qvstate', record(), memory() + bytes([0xEE]) * 75712)
    package(out + '/short.qvstate', record(), memory()[:1000])


main()
