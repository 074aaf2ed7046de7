#!/usr/bin/python3
"""The debug display pane and the Verifier window of the emulator program in a real window,
driven through its test-mode server and watched through its bridge (python3 with PIL; xdotool
types into the pane's fields and opens its context menu).

    debugdisplayprogram_check.py PROGRAM WORKDIR GOLDENDIR EXECUTABLE.xex LABELS.lbl BACKEND

Runs PROGRAM --test-mode --bridge in the current X display (the caller has pointed
XDG_CONFIG_HOME at a settings folder of its own; BACKEND "sdlrenderer" keeps OpenGL from loading,
"opengl" leaves it) and boots EXECUTABLE (tests/gui/roms/dbgpanes.s: a display list of its own of
mode 2 and mode D lines; it marks $0682 and idles at Idle until $0681 is written; 1 makes it
recurse until the stack runs over). Debug > Enable Debugger, then Debug > Window > Debug Display
opens the pane; the machine stops at a breakpoint on Idle, and the pane's picture in the window
(found by its background colour) must equal the machine's own frame (the bridge's SCREENSHOT)
scaled to it, pixel by pixel. A playfield address typed into "PF:" changes the picture, an
emptied field and Enter bring the live one back; the context menu's "Analysis Palette" takes the
program's colours away and "Current Register Values" brings them back. Debug > Verifier... lists
its eleven boxes in order, unticked; "Stack overflow/underflow" and OK attach the verifier with
flags $200 (VERIFIER_STATUS), and the program let go stops at its overflow with the stack
pointer at 2 or below; the window opened again shows the box ticked, and unticking it and OK
detach the verifier. The Verifier window is compared with debugger_verifier_BACKEND.png in GOLDENDIR.
Exits 0 when every check held; prints what failed otherwise. QV_GUI_UPDATE_GOLDENS=1 writes the
picture instead of comparing it.
"""
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debuggerprogram import DebuggerProgram, check, report  # noqa: E402
from debuggerpanes_check import check_window_picture, choose, shown_windows  # noqa: E402
from testmodeclient import TestModeError  # noqa: E402

PANE = 'Debug Display'
TEXTURE_W, TEXTURE_H = 376, 240
CHECKS = ['Undocumented OS entry', 'Recursive NMI execution', 'Interrupt handler register corruption',
          'Address indexing across 64K boundary', 'Abnormal playfield DMA', 'OS calling convention violations',
          'Loading over active display list', 'Loading absolute address zero', 'Non-canonical hardware address',
          'Stack overflow/underflow', '65C816: Stack pointer changed to page zero']


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def picture_box(cut, background, top=40):
    """The bounding box of the pixels of the background colour in the cut below the row of
    fields and inside the window's padding (where the window's border and corners may let the
    screen behind show through): the pane's picture, whose border rows and columns are all
    background."""
    pixels = cut.load()
    xs, ys = [], []
    for y in range(top, cut.height - 6):
        for x in range(6, cut.width - 6):
            if near(pixels[x, y], background, 2):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def expected_texture(frame):
    """The texture the pane should show for the machine's frame: its 336 x 224 pixels at column 24
    and row 8, the rest background."""
    texture = Image.new('RGB', (TEXTURE_W, TEXTURE_H), frame.getpixel((0, 0)))
    texture.paste(frame, (24, 8))
    return texture


def mismatches(cut, box, texture):
    """Pixels of the picture in the cut that no texel around their sampling point explains."""
    pixels, texels = cut.load(), texture.load()
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    wrong = 0
    for y in range(y0, y1):
        v = int((y - y0 + 0.5) * TEXTURE_H / h)
        for x in range(x0, x1):
            u = int((x - x0 + 0.5) * TEXTURE_W / w)
            got = pixels[x, y]
            if near(got, texels[min(u, TEXTURE_W - 1), min(v, TEXTURE_H - 1)]):
                continue
            # Sampling may round to a neighbour at the edge between two texels.
            if not any(near(got, texels[min(max(u + du, 0), TEXTURE_W - 1), min(max(v + dv, 0), TEXTURE_H - 1)])
                       for du in (-1, 0, 1) for dv in (-1, 0, 1)):
                wrong += 1
    return wrong


def machine_frame(bridge, workdir):
    path = os.path.join(workdir, 'frame.png')
    reply = bridge.ok('SCREENSHOT path=' + path)
    frame = Image.open(path).convert('RGB')
    if frame.size == (336, 448):
        # Each scan line in two rows (the second one the display's scan line effect): the even
        # rows are the frame.
        single = Image.new('RGB', (336, 224))
        for y in range(224):
            single.paste(frame.crop((0, 2 * y, 336, 2 * y + 1)), (0, y))
        frame = single
    check(frame.size == (336, 224), 'the machine frame is 336 x 224: %r %r' % (frame.size, reply))
    return frame


def check_picture(p, texture, what, equal=True):
    cut, window = p.window_shot(PANE)
    box = picture_box(cut, texture.getpixel((0, 0)))
    if box is None:
        check(not equal, '%s: no picture of the background colour in the pane' % what)
        return cut, window, None
    x0, y0, x1, y1 = box
    ratio = (x1 - x0) / max(1, y1 - y0)
    wrong = mismatches(cut, box, texture)
    print('%s: picture %dx%d at %d,%d in the pane, %d pixels differ' % (what, x1 - x0, y1 - y0, x0, y0, wrong),
          flush=True)
    if equal:
        check(abs(ratio - TEXTURE_W / TEXTURE_H) < 0.02, '%s: the picture keeps 376:240 (%.3f)' % (what, ratio))
        check(wrong == 0, '%s: %d pixels of the picture differ from the machine frame' % (what, wrong))
    else:
        check(wrong > 100, '%s: the picture still equals the machine frame (%d pixels differ)' % (what, wrong))
    return cut, window, box


def context_menu(p, window, box, item):
    """The pane's context menu opened on the picture, and its item."""
    x0, y0, x1, y1 = box
    p.context_menu(window['x'] + (x0 + x1) / 2, window['y'] + (y0 + y1) / 2, [item])


def verifier_boxes(ui):
    boxes = [i for i in ui.items('Verifier') if i.get('type') == 'checkbox']
    return sorted(boxes, key=lambda i: i['y'])


def run(program, workdir, goldens, xex, lbl, backend):
    with DebuggerProgram(program, workdir, xex, lbl, backend, [PANE]) as p:
        ui, bridge, labels = p.ui, p.bridge, p.labels
        check(shown_windows(ui).get(PANE) is True, 'Debug > Window > Debug Display shows the pane with the focus')

        # A stop: the pane draws the picture again from the stopped machine.
        bp = p.stop_at_idle()
        frame = machine_frame(bridge, workdir)
        texture = expected_texture(frame)
        cut, window, box = check_picture(p, texture, 'at the stop')
        cut.save(os.path.join(workdir, 'debugdisplay_%s.png' % backend))
        if box is None:
            raise TestModeError('no picture to go on with')

        # The playfield override and back.
        p.enter_text(PANE, '##pf', '$4140')
        check_picture(p, texture, 'PF $4140', equal=False)
        p.enter_text(PANE, '##pf', '')
        check_picture(p, texture, 'PF emptied')

        # The analysis palette has no colour of the program's; the register values bring them back.
        context_menu(p, window, box, 'Analysis Palette')
        analysis, _ = p.window_shot(PANE)
        check(picture_box(analysis, texture.getpixel((0, 0))) is None, 'the analysis palette shows no COLBK')
        context_menu(p, window, box, 'Current Register Values')
        check_picture(p, texture, 'register values again')

        # The Verifier window.
        choose(ui, 'Debug', ['Verifier...'])
        ui.wait_for_item('Verifier', 'OK')
        ui.wait_frames(4)
        boxes = verifier_boxes(ui)
        check([b['label'] for b in boxes] == CHECKS, 'the boxes in order: %r' % [b['label'] for b in boxes])
        check(not any(b['checked'] for b in boxes), 'every box unticked with the verifier off')
        check_window_picture(ui, workdir, os.path.join(goldens, 'debugger_verifier_%s.png' % backend), 'Verifier')
        ui.click('Verifier', 'Stack overflow/underflow')
        ui.wait_frames(4)
        ui.click('Verifier', 'OK')
        ui.wait_frames(6)
        check(not ui.ok('query_window "Verifier"').get('visible'), 'OK closes the window')
        status = bridge.ok('VERIFIER_STATUS')
        check(status.get('enabled') is True and status.get('flags') == '$200', 'VERIFIER_STATUS %r' % status)

        # Let go, the program runs over its stack and the verifier stops it.
        bridge.ok('BP_CLEAR %d' % bp['id'])
        p.go(1)
        regs = p.wait_stopped() or {}
        check(bool(regs), 'the verifier stopped the program')
        # The stop comes inside the call that found the stack full.
        pc = int(regs.get('PC', '$0')[1:], 16)
        check(labels['Overflow'] <= pc < labels['Overflow'] + 3, 'stopped in Overflow: %r' % regs)
        check(int(regs.get('S', '$ff')[1:], 16) <= 2, 'stopped with the stack run over: %r' % regs)

        choose(ui, 'Debug', ['Verifier...'])
        ui.wait_for_item('Verifier', 'OK')
        ui.wait_frames(4)
        ticked = [b['label'] for b in verifier_boxes(ui) if b['checked']]
        check(ticked == ['Stack overflow/underflow'], 'opened again it shows the check: %r' % ticked)
        ui.click('Verifier', 'Stack overflow/underflow')
        ui.wait_frames(4)
        ui.click('Verifier', 'OK')
        ui.wait_frames(6)
        status = bridge.ok('VERIFIER_STATUS')
        check(status.get('enabled') is False, 'no box and OK detach the verifier: %r' % status)


if __name__ == '__main__':
    sys.exit(report(run, sys.argv[1:7]))
