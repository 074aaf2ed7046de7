#!/usr/bin/python3
"""The first memory pane's bitmap column and its access breakpoint items in the emulator
program's real window, driven through its test-mode server and watched through its bridge
(python3 with PIL; xdotool opens the pane's context menu and types addresses).

    memorypaneprogram_check.py PROGRAM WORKDIR EXECUTABLE.xex LABELS.lbl BACKEND

Runs PROGRAM --test-mode --bridge in the current X display; the caller has pointed
XDG_CONFIG_HOME at a settings folder whose first memory pane shows $5000 in 8 columns as 2-bpp
graphics (BACKEND "sdlrenderer" keeps OpenGL from loading, "opengl" leaves it). EXECUTABLE is
tests/gui/roms/dbgpanes.s (it marks $0682, idles at Idle; $0681 = 2 makes it read, 3 write, the
byte whose address is at $86). The check loads bytes of its own to $5000-$55FF (random 2-, 4-
and 1-bpp pixels, a 4-bpp nibble ramp, an 8-bpp ramp and random 1- and 2-bpp glyphs), opens
Debug > Window > Memory > Memory 1 with the debugger and stops at Idle. For each interpretation
(chosen from the pane's "Interpret As" menu, the address typed into its field) every texture row
of the first four data rows, as this script draws it with the three palettes (1 bpp $10/$F0,
2 bpp $10/$5B/$A5/$F0, 4 bpp nibble n at n * $10 with 0 and 1 both $10, 8 bpp the byte as grey),
must appear in the window's screenshot, in order, at one left edge: the colours run for run at
whatever scale the pane draws. Then the menu's "Toggle Read Breakpoint" on a byte sets a read
breakpoint there (BP_LIST), which stops the program reading it; toggled again it goes, and
"Toggle Write Breakpoint" stops the program writing it. Exits 0 when every check held.
"""
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debuggerprogram import DebuggerProgram, check, report  # noqa: E402
from debuggerpanes_check import shown_windows  # noqa: E402
from testmodeclient import TestModeError  # noqa: E402

APTR = 0x0086
PANE = 'Memory 1'
COLUMNS, ROWS = 8, 4
PAL1 = [0x10, 0xF0]
PAL2 = [0x10, 0x5B, 0xA5, 0xF0]
PAL4 = [0x10, 0x10] + [n * 0x10 for n in range(2, 16)]


def grey(level):
    return (level, level, level)


def make_data():
    rng = random.Random(114)
    # Glyph rows of six runs or more: long enough to tell one row from another.
    busy = [b for b in range(256) if len(collapse([(b >> (7 - x)) & 1 for x in range(8)])) >= 6]
    blocks = {}
    blocks['2bpp'] = bytes(rng.randrange(256) for _ in range(COLUMNS * ROWS))
    ramp = bytes([0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF])
    blocks['4bpp'] = ramp + bytes(rng.randrange(256) for _ in range(COLUMNS * (ROWS - 1)))
    blocks['8bpp'] = bytes(range(0, 8 * COLUMNS * ROWS, 8))
    blocks['1bpp'] = bytes(rng.randrange(256) for _ in range(COLUMNS * ROWS))
    blocks['font1'] = bytes(rng.choice(busy) for _ in range(COLUMNS * ROWS))
    blocks['font2'] = bytes(rng.randrange(256) for _ in range(COLUMNS * ROWS))
    return blocks


# Interpretation: menu label, data address, and the texture rows of a data row's bytes.
def rows_gfx1(row):
    return [[grey(PAL1[(b >> (7 - x)) & 1]) for b in row for x in range(8)]]


def rows_gfx2(row):
    return [[grey(PAL2[(b >> (6 - 2 * x)) & 3]) for b in row for x in range(4)]]


def rows_gfx4(row):
    return [[grey(PAL4[n]) for b in row for n in (b >> 4, b & 15)]]


def rows_gfx8(row):
    return [[grey(b) for b in row]]


def rows_font1(row):
    glyphs = [row[i:i + 8] for i in range(0, len(row), 8)]
    return [[grey(PAL1[(g[y] >> (7 - x)) & 1]) for g in glyphs for x in range(8)] for y in range(8)]


def rows_font2(row):
    glyphs = [row[i:i + 8] for i in range(0, len(row), 8)]
    return [[grey(PAL2[(g[y] >> (6 - 2 * x)) & 3]) for g in glyphs for x in range(4)] for y in range(8)]


MODES = [('2bpp', '2-bpp Graphics (Wide)', 0x5000, rows_gfx2),
         ('4bpp', '4-bpp Graphics (Wide)', 0x5100, rows_gfx4),
         ('8bpp', '8-bpp Graphics', 0x5200, rows_gfx8),
         ('1bpp', '1-bpp Graphics', 0x5300, rows_gfx1),
         ('font1', '1-bpp Font', 0x5400, rows_font1),
         ('font2', '2-bpp Font', 0x5500, rows_font2)]


def collapse(colours):
    runs = []
    for c in colours:
        if not runs or runs[-1] != c:
            runs.append(c)
    return runs


def screen_runs(pixels, width, y, palette):
    """The runs of one screen row: (colour or None, first x), each pixel taken as the palette
    colour within 3 of it."""
    runs = []
    for x in range(width):
        p = pixels[x, y]
        c = next((q for q in palette if all(abs(a - b) <= 3 for a, b in zip(p, q))), None)
        if not runs or runs[-1][0] != c:
            runs.append((c, x))
    return runs


def find_rows(cut, texture_rows, left=None):
    """For each texture row, the screen rows (y, left x) where its colours appear run for run:
    anywhere, without its first and last run (they may run into a neighbour of the same colour),
    or with every run from the left edge given."""
    pixels = cut.load()
    palette = sorted({c for row in texture_rows for c in row})
    found = []
    cache = {}
    for row in texture_rows:
        want = collapse(row) if left is not None else collapse(row)[1:-1]
        hits = []
        for y in range(cut.height):
            if y not in cache:
                cache[y] = screen_runs(pixels, cut.width, y, palette)
            runs = cache[y]
            if left is not None:
                start = next((i for i, r in enumerate(runs) if r[1] <= left < (runs[i + 1][1] if i + 1 < len(runs) else cut.width)), None)
                if start is None:
                    continue
                # The first run from the left edge on.
                colours = [runs[start][0]] + [r[0] for r in runs[start + 1:]]
                if colours[:len(want)] == want:
                    hits.append((y, left))
                continue
            colours = [r[0] for r in runs]
            for i in range(1, len(colours) - len(want) + 1):
                if colours[i:i + len(want)] == want:
                    hits.append((y, runs[i - 1][1]))
                    break
        found.append(hits)
    return found


def check_mode(p, name, rows_of, data, left=None):
    """The texture rows of the first data rows in the pane's screenshot, in order (from the left
    edge given, in window coordinates); the left edge and top of the picture."""
    cut, window = p.window_shot(PANE)
    cut.save('%s/memorypane_%s.png' % (p.workdir, name))
    texture_rows = []
    for r in range(ROWS):
        texture_rows += rows_of(data[r * COLUMNS:(r + 1) * COLUMNS])
    found = find_rows(cut, texture_rows, None if left is None else left - int(window['x']))
    missing = [i for i, hits in enumerate(found) if not hits]
    check(not missing, '%s: texture rows %r not in the window' % (name, missing))
    if missing:
        return None
    # In order, each below the one before (a row drawn taller matches on several screen rows).
    y, lefts, order = -1, set(), True
    for hits in found:
        later = [h for h in hits if h[0] >= y]
        if not later:
            order = False
            break
        y = later[0][0]
        lefts.add(later[0][1])
    check(order, '%s: the texture rows are drawn in order' % name)
    check(max(lefts) - min(lefts) <= 1, '%s: one left edge for every row: %r' % (name, sorted(lefts)))
    top = found[0][0][0]
    print('%s: %d texture rows found from y %d, left edge %r' % (name, len(found), top, sorted(lefts)), flush=True)
    return min(lefts) + int(window['x']), top + int(window['y'])


def access_breakpoints(bridge):
    return [b for b in bridge.ok('BP_LIST')['breakpoints'] if b['read'] or b['write']]


def run(program, workdir, xex, lbl, backend):
    with DebuggerProgram(program, workdir, xex, lbl, backend, ['Memory', PANE]) as p:
        ui, bridge, labels = p.ui, p.bridge, p.labels
        check(PANE in shown_windows(ui), 'Debug > Window > Memory > Memory 1 shows the pane')
        blocks = make_data()
        for name, _, address, _ in MODES:
            bridge.memload(address, blocks[name])
        idle = p.stop_at_idle()
        # Ctrl+wheel: 13 notches down make the picture small enough for the pane's leaf. Ctrl goes
        # up only after frames drawn since the last notch: a frame that takes in a notch and the
        # key's release together (a frame slower than the notches, on a loaded host) sees Ctrl up
        # and scrolls the pane by that notch instead.
        pane = ui.ok('query_window "%s"' % PANE)
        p.pointer(pane['x'] + pane['w'] / 2, pane['y'] + pane['h'] / 2, 'keydown', 'ctrl', 'click', '--repeat', '13',
                  '--delay', '60', '5')
        ui.wait_frames(3)
        subprocess.run(['xdotool', 'keyup', 'ctrl'], check=True)
        p.pointer_away()
        ui.wait_frames(10)

        # A click on the picture's first row hits its first byte (at its left edge in every mode).
        at = None
        for name, label, address, rows_of in MODES:
            if at is not None:
                p.enter_text(PANE, '##addr', '$%04X' % address)
                p.context_menu(at[0] + 2, at[1] + 1, ['Interpret As', label])
            found = check_mode(p, name, rows_of, blocks[name], at[0] if at else None)
            if found is None:
                raise TestModeError('no picture of the %s bytes to go on with' % name)
            at = at or found

        # The access breakpoints of the menu, on the byte under the pointer.
        bridge.ok('BP_CLEAR %d' % idle['id'])
        p.context_menu(at[0] + 2, at[1] + 1, ['Toggle Read Breakpoint'])
        access = access_breakpoints(bridge)
        check(len(access) == 1 and access[0]['read'] and not access[0]['write'], 'a read breakpoint: %r' % access)
        if len(access) != 1:
            raise TestModeError('no access breakpoint to go on with')
        target = int(access[0]['addr'][1:], 16)
        check(0x5500 <= target < 0x5500 + COLUMNS, 'on a byte of the first row: $%04x' % target)
        bridge.ok('POKE16 $%x $%x' % (APTR, target))
        p.go(2)
        regs = p.wait_stopped()
        pc = int(regs['PC'][1:], 16) if regs else -1
        check(labels['Reader'] <= pc <= labels['Writer'], 'the read stopped the program in Reader: %r' % regs)
        ui.wait_frames(10)
        p.context_menu(at[0] + 2, at[1] + 1, ['Toggle Read Breakpoint'])
        check(access_breakpoints(bridge) == [], 'toggled again the read breakpoint goes')
        p.context_menu(at[0] + 2, at[1] + 1, ['Toggle Write Breakpoint'])
        access = access_breakpoints(bridge)
        check(len(access) == 1 and access[0]['write'] and not access[0]['read'] and
              int(access[0]['addr'][1:], 16) == target, 'a write breakpoint on the same byte: %r' % access)
        p.go(3)
        regs = p.wait_stopped()
        pc = int(regs['PC'][1:], 16) if regs else -1
        check(labels['Writer'] <= pc <= labels['Writer'] + 9, 'the write stopped the program in Writer: %r' % regs)


if __name__ == '__main__':
    sys.exit(report(run, sys.argv[1:6]))
