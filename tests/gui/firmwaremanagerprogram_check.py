#!/usr/bin/python3
"""The Firmware window of the emulator program in a real window, driven through its test-mode
server (python3 stdlib only; ImageMagick for the pictures).

    firmwaremanagerprogram_check.py PROGRAM WORKDIR GOLDENDIR IMAGE

The window opens from the firmware page of Configure System ("Firmware Manager..."). With no
image of the user's the list holds the built-in images and one "- No firmware -" row per other
type. "Add..." asks the file dialog (a zenity of this script's, answering IMAGE copied here as
"ownxl.rom"); the edit dialog opens with the file's name and the OPTION checkbox of the XL/XE
operating systems, and "OK" registers it: the row "ownxl (ownxl.rom)" is listed under the "XL/XE OS" filter beside the
built-in one, and not under "400/800 OS-A". "Remove" takes it out of the list, the built-in row stays,
and "OK" closes the window.
The window as first opened and with the added row selected are compared with
GOLDENDIR/firmware_manager_window.png and firmware_manager_added.png
(QV_GUI_UPDATE_GOLDENS=1 writes them). Exits 0 when every check held; prints what failed.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (TestModeClient, TestModeError, start_program,  # noqa: E402
                            wait_for_socket, window_picture_difference, xdotool)

WINDOW = 'Firmware###FirmwareMgr'
EDIT = 'Edit Firmware Settings###FwEdit'
ROW = 'ownxl (ownxl.rom)'
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def labels(ui, window=WINDOW):
    return [i['label'] for i in ui.items(window)]


def check_picture(ui, workdir, golden):
    difference = window_picture_difference(ui, workdir, WINDOW, golden)
    check(difference is None, difference)


def choose_filter(ui, pid, name):
    """Picks the type filter's entry by its text. The combo carries no label for the test mode:
    it is the window's first line, clicked with xdotool."""
    window = ui.ok('query_window "%s"' % WINDOW)
    xdotool(pid, 'mousemove', '--window', program_window(pid), str(window['x'] + 40), str(window['y'] + 37),
            'click', '1')
    ui.wait_for_item('##Combo', name)
    ui.click('##Combo', name)
    ui.wait_frames(4)


def program_window(pid):
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    return ids[0] if ids else ''


def fake_zenity(workdir, answer):
    """A zenity on PATH that answers every dialog with the path and notes its arguments."""
    folder = os.path.join(workdir, 'bin')
    os.makedirs(folder, exist_ok=True)
    script = os.path.join(folder, 'zenity')
    with open(script, 'w') as f:
        f.write("#!/bin/sh\necho \"$*\" >> '%s'\necho '%s'\n" % (os.path.join(workdir, 'dialogs.txt'), answer))
    os.chmod(script, 0o755)
    return folder


def add_image(ui, workdir):
    ui.click(WINDOW, 'Add...')
    ui.wait_for_item(EDIT, 'OK')
    ui.wait_frames(2)
    asked = open(os.path.join(workdir, 'dialogs.txt')).read() if os.path.exists(
        os.path.join(workdir, 'dialogs.txt')) else ''
    check('--file-selection' in asked, 'the file dialog was not asked: %r' % asked)
    # The OPTION checkbox is offered for the XL/XE and XEGS operating systems only: the file
    # was taken for one.
    check(ui.find_item(EDIT, 'OPTION key inverted (hold to enable BASIC)') is not None,
          'no OPTION checkbox: %r' % labels(ui, EDIT))
    ui.click(EDIT, 'OK')
    ui.wait_frames(4)
    check(ui.find_item(EDIT, 'OK') is None, 'OK left the edit dialog open')


def run(program, workdir, goldens, image):
    answer = os.path.join(workdir, 'ownxl.rom')
    shutil.copyfile(image, answer)
    env = dict(os.environ)
    env['PATH'] = fake_zenity(workdir, answer) + ':' + env.get('PATH', '')
    process = start_program(program, workdir, env=env)
    try:
        ui = TestModeClient(wait_for_socket(process))
        ui.ok('pause')
        ui.wait_frames(4)
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)

        ui.ok('open_dialog SystemConfig')
        ui.wait_for_item('Configure System', 'Firmware')
        ui.click('Configure System', 'Firmware')
        ui.wait_for_item('Configure System', 'Firmware Manager...')
        ui.click('Configure System', 'Firmware Manager...')
        ui.wait_for_item(WINDOW, 'Add...')
        ui.wait_frames(4)
        window = ui.ok('query_window "%s"' % WINDOW)
        check(window.get('visible') and (window['w'], window['h']) == (600, 450), 'window %r' % window)
        shown = labels(ui)
        for label in ('Add...', 'Remove', 'Settings...', 'Scan...', 'Set as Default', 'Use for...', 'Audit...',
                      'Clear', 'OK'):
            check(label in shown, '%r listed: %r' % (label, shown))
        check(not any(s.endswith('.rom)') for s in shown), 'a user image before the add: %r' % shown)
        check(any(s.endswith(' (internal)') for s in shown), 'no built-in rows: %r' % shown)
        check_picture(ui, workdir, os.path.join(goldens, 'firmware_manager_window.png'))

        add_image(ui, workdir)
        # The list scrolls: the type filter brings the new row into view.
        choose_filter(ui, process.pid, 'XL/XE OS')
        ui.wait_for_item(WINDOW, ROW, frames=60)
        ui.click(WINDOW, ROW)
        ui.wait_frames(4)
        check_picture(ui, workdir, os.path.join(goldens, 'firmware_manager_added.png'))
        choose_filter(ui, process.pid, '400/800 OS-A')
        check(ROW not in labels(ui), 'the 400/800 OS-A filter lists %s' % ROW)
        choose_filter(ui, process.pid, 'XL/XE OS')
        check(ROW in labels(ui), 'the XL/XE OS filter does not list %s: %r' % (ROW, labels(ui)))

        ui.click(WINDOW, ROW)
        ui.wait_frames(4)
        ui.click(WINDOW, 'Remove')
        ui.wait_frames(4)
        check(ROW not in labels(ui), 'Remove left %s listed' % ROW)
        check(any(s.endswith(' (internal)') for s in labels(ui)), 'the built-in XL/XE OS went too')
        choose_filter(ui, process.pid, 'All Types')
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)

        ui.click(WINDOW, 'OK')
        ui.wait_frames(4)
        check(not ui.ok('query_window "%s"' % WINDOW).get('visible'), 'OK left the window open')
        ui.close()
    finally:
        process.kill()
        process.wait()


def main():
    program, workdir, goldens, image = sys.argv[1:5]
    try:
        run(program, workdir, goldens, image)
    except (TestModeError, OSError, subprocess.SubprocessError) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
