#!/usr/bin/python3
"""The emulator program's tape editor in a real window, driven through its test-mode server
(python3 stdlib only, xdotool for the mouse on the strip).

    tapeeditorprogram_check.py PROGRAM WORKDIR GOLDENDIR

Writes a CAS file of two standard records, starts PROGRAM --test-mode --tape FILE in the
current X display and opens File > Cassette > Tape Editor...: the window's title names the
file and its menus and tools are there. With Options > Capture SIO Tape Decoding on, a cold
reset boots the OS from the tape, and the bytes it reads fill the strip's second decoded row;
the Analyze tool dragged across the strip with the mouse decodes the records into the first.
The window is compared with GOLDENDIR/tapeeditor_strip.png (ImageMagick;
QV_GUI_UPDATE_GOLDENS=1 writes it). Exits 0 when every check held.
"""
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, compare_with_golden, start_program,  # noqa: E402
                            wait_for_socket)

check = Checks()
failures = check.failures


def chunk(kind, payload=b'', aux=0):
    return kind + struct.pack('<HH', len(payload), aux) + payload


def record(control, data):
    body = bytes([0x55, 0x55, control]) + data
    s = 0
    for b in body:
        s += b
        if s > 255:
            s -= 255
    return body + bytes([s])


def write_tape(path):
    data = chunk(b'FUJI', b'tape editor') + chunk(b'baud', aux=600)
    data += chunk(b'data', record(0xFC, bytes((i * 7 + 3) & 255 for i in range(128))), 1000)
    data += chunk(b'data', record(0xFE, bytes(128)), 300)
    with open(path, 'wb') as f:
        f.write(data)


def window_id(pid):
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    if not ids:
        raise TestModeError('no window of process %d' % pid)
    return ids[0]


def drag(pid, x0, y, x1):
    """A left-button drag in the program's window, in window coordinates."""
    wid = window_id(pid)
    subprocess.run(['xdotool', 'windowactivate', '--sync', wid], check=False)
    subprocess.run(['xdotool', 'mousemove', '--window', wid, str(int(x0)), str(int(y))], check=True)
    time.sleep(0.2)
    subprocess.run(['xdotool', 'mousedown', '1'], check=True)
    for i in range(1, 9):
        time.sleep(0.05)
        x = x0 + (x1 - x0) * i / 8
        subprocess.run(['xdotool', 'mousemove', '--window', wid, str(int(x)), str(int(y))], check=True)
    time.sleep(0.2)
    subprocess.run(['xdotool', 'mouseup', '1'], check=True)


def run(program, workdir, goldens):
    tape = os.path.join(workdir, 'editor.cas')
    write_tape(tape)
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    process = start_program(program, workdir, ['--tape', tape], env=env)
    try:
        ui = TestModeClient(wait_for_socket(process))
        ui.wait_for_item('##MainMenuBar', 'File')
        ui.click('##MainMenuBar', 'File')
        ui.wait_frames(4)
        ui.click('##Menu', 'Cassette')
        ui.wait_frames(4)
        ui.click('##Menu', 'Tape Editor...')
        ui.wait_frames(6)

        strip = ui.wait_for_item('TapeEditor', 'Tape Strip')
        windows = {i['window'] for i in ui.items('TapeEditor')}
        check(any(w.startswith('Tape Editor - editor.cas') for w in windows), 'title %r' % windows)
        labels = [i['label'] for i in ui.items('TapeEditor')]
        for label in ('File', 'Edit', 'View', 'Data', 'Options', 'Scroll', 'Select', 'Draw', 'Insert',
                      'Analyze (FSK sync)'):
            check(label in labels, 'the window shows %r: %r' % (label, labels))

        # The capture on, then a cold reset: the OS boots from the tape (the program holds START
        # for a loaded tape) and its reads fill the second decoded row.
        ui.ok('pause')
        ui.click('TapeEditor', 'Options')
        ui.wait_frames(4)
        ui.click('##Menu', 'Capture SIO Tape Decoding')
        ui.wait_frames(4)
        ui.ok('cold_reset')
        ui.wait_frames(240)

        # Zoomed out enough that the strip holds the leader and both records.
        ui.click('TapeEditor', 'Analyze (FSK sync)')
        ui.wait_frames(4)
        y = strip['y'] + strip['h'] * 0.6
        drag(process.pid, strip['x'] + 2, y, strip['x'] + strip['w'] - 2)
        ui.wait_frames(8)

        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)
        ui.wait_frames(4)
        shot = os.path.join(workdir, 'shot.bmp')
        ui.ok('screenshot "%s"' % shot)
        ui.wait_frames(2)
        check(os.path.exists(shot), 'screenshot saved')
        if os.path.exists(shot):
            cut = os.path.join(workdir, 'tapeeditor_strip.png')
            x, yy, w, h = int(strip['x']), int(strip['y']), int(strip['w']), int(strip['h'])
            subprocess.run(['convert', shot, '-crop', '%dx%d+%d+%d' % (w, h, x, yy), '+repage', cut], check=True)
            difference = compare_with_golden(cut, os.path.join(goldens, 'tapeeditor_strip.png'))
            check(difference is None, difference)

        process.terminate()
        process.wait(timeout=60)
        ui.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    program, workdir, goldens = sys.argv[1:4]
    try:
        run(program, workdir, goldens)
    except (TestModeError, OSError, subprocess.TimeoutExpired) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
