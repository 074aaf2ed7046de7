#!/usr/bin/python3
"""The Disk drives window of the emulator program in a real window, driven through its test-mode
server (python3 stdlib only; ImageMagick for the picture).

    diskdrivesprogram_check.py PROGRAM WORKDIR GOLDENDIR

Two single-density ATR images written here are attached to D1: and D3:; File > Disk Drives...
opens the window with eight rows (eight "Eject" buttons), "Drives 9-15" shows seven, the
drive menu's "New disk..." makes an unsaved blank disk through Create Disk, whose "Eject" asks
"Discard disk image" with Cancel focused (Return keeps the disk; Tab, Return discards it; the keys
come from xdotool), and "OK" closes the window. The window as first
opened is compared with GOLDENDIR/diskdrives_window.png (QV_GUI_UPDATE_GOLDENS=1 writes it).
Exits 0 when every check held; prints what failed otherwise.
"""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (TestModeClient, TestModeError, start_program,  # noqa: E402
                            wait_for_socket, window_picture_difference, xdotool)

WINDOW = 'Disk drives'
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def write_atr(path):
    """A blank 720-sector single-density ATR image: the 16-byte header, then the sectors."""
    size = 720 * 128
    header = struct.pack('<HHHBB8x', 0x0296, (size // 16) & 0xFFFF, 128, (size // 16) >> 16, 0)
    with open(path, 'wb') as f:
        f.write(header + bytes(size))


def labels(ui):
    return [i['label'] for i in ui.items(WINDOW)]


def check_picture(ui, workdir, golden):
    difference = window_picture_difference(ui, workdir, WINDOW, golden)
    check(difference is None, difference)


def question_open(ui):
    return any(w['name'].startswith('Discard disk image##') for w in ui.state()['windows'])


def eject_asks(ui):
    """Clicks D1:'s Eject; whether the discard question opened."""
    ui.click(WINDOW, 'Eject')
    for _ in range(10):
        ui.wait_frames(1)
        if question_open(ui):
            return True
    return False


def discard_question(ui, pid):
    """D1: gets a new blank disk through its menu and Create Disk (unsaved, so Eject asks); the
    question opens with Cancel focused: Return keeps the disk, Tab and Return discard it."""
    ui.click(WINDOW, '+')
    ui.wait_for_item('##Popup', 'New disk...')
    ui.click('##Popup', 'New disk...')
    ui.wait_for_item('Create Disk', 'Create')
    ui.click('Create Disk', 'Create')
    ui.wait_frames(4)
    check(ui.find_item('Create Disk', 'Create') is None, 'Create left the Create Disk window open')

    check(eject_asks(ui), 'Eject on the new disk did not ask')
    xdotool(pid, 'key', 'Return')
    ui.wait_frames(4)
    check(not question_open(ui), 'Return left the question open')
    check(eject_asks(ui), 'Return (Cancel focused) did not keep the disk')
    xdotool(pid, 'key', 'Tab')
    ui.wait_frames(2)
    xdotool(pid, 'key', 'Return')
    ui.wait_frames(4)
    check(not question_open(ui), 'Tab, Return left the question open')
    check(not eject_asks(ui), 'Discard did not eject the disk')


def run(program, workdir, goldens):
    process = start_program(program, workdir)
    try:
        ui = TestModeClient(wait_for_socket(process))
        for drive, name in ((0, 'first.atr'), (2, 'third disk.atr')):
            path = os.path.join(workdir, name)
            write_atr(path)
            ui.ok('attach_disk %d %s' % (drive, path))
        ui.ok('pause')
        ui.wait_frames(4)
        # The pointer off the window, so that no item shows as hovered in the picture.
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)

        ui.wait_for_item('##MainMenuBar', 'File')
        ui.click('##MainMenuBar', 'File')
        ui.wait_frames(4)
        ui.wait_for_item('##Menu', 'Disk Drives...')
        ui.click('##Menu', 'Disk Drives...')
        ui.wait_for_item(WINDOW, 'Eject')
        ui.wait_frames(4)
        window = ui.ok('query_window "%s"' % WINDOW)
        check(window.get('visible') and (window['w'], window['h']) == (720, 460), 'window %r' % window)
        shown = labels(ui)
        check(shown.count('Eject') == 8 and shown.count('...') == 8, 'tab 1: %r' % shown)
        for label in ('Drives 1-8', 'Drives 9-15', 'OK'):
            check(label in shown, '%r listed: %r' % (label, shown))
        check_picture(ui, workdir, os.path.join(goldens, 'diskdrives_window.png'))

        ui.click(WINDOW, 'Drives 9-15')
        ui.wait_frames(4)
        shown = labels(ui)
        check(shown.count('Eject') == 7, 'tab 2: %r' % shown)
        ui.click(WINDOW, 'Drives 1-8')
        ui.wait_frames(4)

        discard_question(ui, process.pid)

        ui.click(WINDOW, 'OK')
        ui.wait_frames(4)
        check(not ui.ok('query_window "%s"' % WINDOW).get('visible'), 'OK left the window open')
        ui.close()
    finally:
        process.kill()
        process.wait()


def main():
    program, workdir, goldens = sys.argv[1:4]
    try:
        run(program, workdir, goldens)
    except (TestModeError, OSError, subprocess.SubprocessError) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
