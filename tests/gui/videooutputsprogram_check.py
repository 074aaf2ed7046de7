#!/usr/bin/python3
"""An 80-column card's picture in the emulator program's window, through View > Video Outputs
(python3 stdlib only; ImageMagick for the pictures).

    videooutputsprogram_check.py PROGRAM WORKDIR GOLDEN [--boot SECTORS] [--bit3-charset OS_ROM OUT]
                                 [--shots DIR]

Runs PROGRAM --test-mode --bridge in the current X display on the caller's settings folder
(XDG_CONFIG_HOME), whose settings file holds a device tree with the card and the card's firmware.
--bit3-charset first writes OUT, a 16-line character set for the Bit 3 card in ASCII order made
from the XL OS image OS_ROM (lines 0-7 a glyph, 8-15 the glyph upside down, the leftmost pixel
in bit 0). --boot boots a disk made of the boot sectors SECTORS and waits for $0600 = $42. Once
the machine has run for a while, "1 Computer Output" of View > Video Outputs shows the
computer's picture; the submenu holds "Next Output", which must show the card's: the part of the
window below the menu bar is compared with GOLDEN (QV_GUI_UPDATE_GOLDENS=1 writes it) and must
differ from the computer's and have no colour; "1 Computer Output" then brings the computer's
picture (with its colour) back. The bottom right corner (the indicators) is left out.
--shots keeps the three pictures in DIR to look at. Exits 0 when every check held; prints what
failed otherwise.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import Checks, TestModeError, compare_with_golden, start_with_bridge, write_atr  # noqa: E402

check = Checks()
failures = check.failures


def screenshot(ui, workdir, name, top):
    """The window's frame below the menu bar (top: the bar's bottom edge) as a PNG path."""
    shot = os.path.join(workdir, name + '.bmp')
    if os.path.exists(shot):
        os.remove(shot)
    ui.ok('screenshot "%s"' % shot)
    ui.wait_frames(3)
    if not os.path.exists(shot):
        raise TestModeError('no frame saved for ' + name)
    size = subprocess.run(['identify', '-format', '%w %h', shot], capture_output=True, text=True,
                          check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    cut = os.path.join(workdir, name + '.png')
    # The drive and status indicators of the bottom right corner come and go: painted over.
    corner = 'rectangle %d,%d %d,%d' % (width - 96, height - top - 64, width, height - top)
    subprocess.run(['convert', shot, '-crop', '%dx%d+0+%d' % (width, height - top, top), '+repage',
                    '-fill', 'black', '-draw', corner, cut], check=True)
    return cut


def saturation(picture):
    """The picture's mean colour saturation, 0-1: about 0 for a card's black and white."""
    out = subprocess.run(['convert', picture, '-colorspace', 'HSL', '-channel', 'G', '-separate', '+channel',
                          '-format', '%[fx:mean]', 'info:'], capture_output=True, text=True, check=True).stdout
    return float(out)


def bit3_charset(os_rom, out):
    with open(os_rom, 'rb') as f:
        glyphs = f.read()[0x2000:0x2400]
    charset = bytearray(2048)
    for c in range(128):
        code = c + 0x40 if c < 0x20 else c - 0x20 if c < 0x60 else c
        for j in range(8):
            line = int('{:08b}'.format(glyphs[code * 8 + j])[::-1], 2)
            charset[c * 16 + j] = charset[c * 16 + 15 - j] = line
    with open(out, 'wb') as f:
        f.write(charset)


def wait_until(condition, seconds=60.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def differing_pixels(a, b):
    result = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '10%', a, b, 'null:'],
                            capture_output=True, text=True)
    try:
        return int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        return -1


def choose(ui, path):
    """Opens View and follows the labels of path through its submenus."""
    ui.wait_for_item('##MainMenuBar', 'View')
    ui.click('##MainMenuBar', 'View')
    ui.wait_frames(4)
    for label in path:
        ui.wait_for_item('##Menu', label)
        ui.click('##Menu', label)
        ui.wait_frames(4)


def submenu_labels(ui):
    choose(ui, ['Video Outputs'])
    labels = [i['label'] for i in ui.items('##Menu') if i['label']]
    ui.ok('click "##MainMenuBar" "View"')  # closes the menu again
    ui.wait_frames(4)
    return labels


def run(program, workdir, golden, boot, shots):
    process, ui, bridge = start_with_bridge(program, workdir)
    try:
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)
        if boot:
            atr = os.path.join(workdir, 'boot.atr')
            with open(boot, 'rb') as f:
                write_atr(atr, f.read())
            bridge.ok('BOOT ' + atr)
            check(wait_until(lambda: bridge.peek(0x0600) == b'\x42'), 'the boot program did not finish')
        # The OS opens its editor (SAVMSC set) right after the bus scan has run a parallel-bus
        # card's firmware; the window's next frames see the card's activity.
        check(wait_until(lambda: bridge.peek(0x0058, 2) != b'\x00\x00'), 'the OS never opened its editor')
        ui.wait_frames(120)
        bar = [i for i in ui.items('##MainMenuBar') if i['label']]
        top = max(i['y'] + i['h'] for i in bar) + 2

        # Auto-switching may have shown the card as soon as its firmware programmed it: the
        # computer's picture first, which no later write of the card's replaces.
        choose(ui, ['Video Outputs', '1 Computer Output'])
        ui.wait_frames(10)
        computer = screenshot(ui, workdir, 'computer', top)
        labels = submenu_labels(ui)
        check('Next Output' in labels, 'Video Outputs holds %r, no "Next Output"' % labels)

        choose(ui, ['Video Outputs', 'Next Output'])
        ui.wait_frames(10)
        card = screenshot(ui, workdir, 'card', top)
        difference = compare_with_golden(card, golden)
        check(difference is None, difference)
        check(differing_pixels(card, computer) > 1000, 'the card\'s picture looks like the computer\'s')

        choose(ui, ['Video Outputs', '1 Computer Output'])
        ui.wait_frames(10)
        back = screenshot(ui, workdir, 'back', top)
        # The computer's picture runs on (the OS's screen may change): its colour came back.
        check(saturation(card) < 0.02, 'the card\'s picture has colour: %f' % saturation(card))
        check(saturation(back) > 0.2 and saturation(computer) > 0.2,
              'the computer\'s picture did not come back: %f' % saturation(back))
        check(differing_pixels(back, card) > 1000, '"1 Computer Output" left the card\'s picture')
        if shots:
            for path in (computer, card, back):
                shutil.copy(path, shots)
        ui.close()
        bridge.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    program, workdir, golden = sys.argv[1:4]
    options = sys.argv[4:]
    boot = shots = None
    try:
        while options:
            option = options.pop(0)
            if option == '--boot':
                boot = options.pop(0)
            elif option == '--shots':
                shots = options.pop(0)
            elif option == '--bit3-charset':
                bit3_charset(options.pop(0), options.pop(0))
            else:
                raise OSError('unknown option ' + option)
        run(program, workdir, golden, boot, shots)
    except (TestModeError, OSError, subprocess.CalledProcessError) as e:
        check(False, 'error: %s' % e)
    if failures:
        print('%d check(s) failed' % len(failures))
        return 1
    print('all checks held')
    return 0


if __name__ == '__main__':
    sys.exit(main())
