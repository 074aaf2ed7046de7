#!/usr/bin/env python3
"""Reference model of the XL/XE banking: the mapping word of every port B value and the buffer
offset of the bank it shows, for every hardware mode, memory mode and a few layer and override
configurations.

One output line per configuration:
    hw mode selftest hidden basic_override mode_override : 256 words (hex) | 256 offsets (hex)
"""

# Trait bytes of the seven machines (800, 800XL, 5200, XEGS, 1200XL, 130XE, 1400XL).
TRAITS = [0x66, 0x19, 0x46, 0x1D, 0x51, 0x1D, 0x19]
XL_OS = 0x01
INTERNAL_BASIC = 0x08
XEGS = 3

# memory mode -> (CPU enable bits, ANTIC enable bits, bank mask, first bank, BASIC with window)
PLAIN = (0x00, 0x00, 0x00, 0, True)
BANKING = {
    0: PLAIN, 1: PLAIN, 2: PLAIN, 7: PLAIN, 8: PLAIN, 9: PLAIN, 10: PLAIN, 11: PLAIN,
    3: (0x10, 0x20, 0x03, 20, True),    # 128k
    4: (0x10, 0x10, 0x0F, 20, True),    # 320k
    5: (0x10, 0x10, 0x1F, 4, False),    # 576k
    6: (0x10, 0x10, 0x3F, 4, False),    # 1088k
    12: (0x10, 0x20, 0x0F, 20, True),   # 320kcompy
    13: (0x10, 0x20, 0x1F, 4, False),   # 576kcompy
    14: (0x10, 0x10, 0x0F, 0, True),    # 256k
}
COMPY = (12, 13)
PB7_IS_BANK_BIT = (6, 12, 13)

HIDDEN, GAME, EXT_CPU, EXT_ANTIC, KERNEL, BASIC, SELFTEST = 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000


def bit(v, n):
    return (v >> n) & 1


def bank_number(mode, pb):
    inv = ~pb & 0xFF
    if mode in COMPY:
        # bits 2, 3, 6, 7 and 1
        return bit(inv, 2) | bit(inv, 3) << 1 | bit(inv, 6) << 2 | bit(inv, 7) << 3 | bit(inv, 1) << 4
    if mode == 14:
        # bits 2, 3, 5, 6, taken as they are
        return bit(pb, 2) | bit(pb, 3) << 1 | bit(pb, 5) << 2 | bit(pb, 6) << 3
    return (bit(inv, 2) | bit(inv, 3) << 1 | bit(inv, 5) << 2 | bit(inv, 6) << 3 |
            bit(inv, 1) << 4 | bit(inv, 7) << 5)


def mapping_word(hw, mode, pb, selftest, hidden, basic_override):
    cpu_bits, antic_bits, bank_mask, first_bank, basic_with_window = BANKING[mode]
    inv = ~pb & 0xFF
    cpu_window = bool(cpu_bits & inv)
    antic_window = bool(antic_bits & inv)
    window = cpu_window or antic_window

    word = 0
    if window:
        word = first_bank + (bank_number(mode, pb) & bank_mask)
        if cpu_window:
            word |= EXT_CPU
        if antic_window:
            word |= EXT_ANTIC

    os_on = bit(pb, 0) == 1
    if os_on and bit(pb, 7) == 0 and selftest and not (mode in PB7_IS_BANK_BIT and window):
        word |= SELFTEST

    basic_available = bool(TRAITS[hw] & INTERNAL_BASIC) or basic_override
    basic = bit(pb, 1) == 0 and basic_available and (basic_with_window or not window)
    if basic:
        word |= BASIC

    if os_on or not (TRAITS[hw] & XL_OS):
        word |= KERNEL

    if hw == XEGS and bit(pb, 6) == 0 and not basic:
        word |= GAME

    if hidden and (pb & 0xB1) == 0x30:
        word |= HIDDEN
    return word


def window_offset(word):
    if word & (EXT_CPU | EXT_ANTIC):
        return (word & 0x1FF) * 16384
    return 0x4000


def configurations():
    for hw in range(7):
        for mode in range(15):
            for layers in (1, 0):
                yield hw, mode, layers, layers, 0, -1
    for hw in range(7):
        for override in (3, 6):
            yield hw, 0, 1, 1, 1, override


def main():
    out = []
    for hw, mode, selftest, hidden, basic_override, override in configurations():
        effective = override if override >= 0 else mode
        words = [mapping_word(hw, effective, pb, selftest, hidden, basic_override) for pb in range(256)]
        offsets = [window_offset(w) for w in words]
        out.append('%d %d %d %d %d %d : %s | %s' % (
            hw, mode, selftest, hidden, basic_override, override,
            ' '.join('%x' % w for w in words), ' '.join('%x' % o for o in offsets)))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
