#!/usr/bin/python3
"""The XEP80 in the emulator program: a stored configuration puts the device "xep80" on port 2,
and a boot disk writes a page of text to it (python3 stdlib, ImageMagick and xdotool).

    xep80program_check.py PROGRAM WORKDIR BOOT_SECTORS GOLDENDIR

Runs PROGRAM --test-mode --bridge in the current X display on the caller's settings folder
(XDG_CONFIG_HOME, whose settings file holds the device tree). A disk made of BOOT_SECTORS (six,
tests/devices/pbi/roms/xep80text.s) is booted, with View > Video Outputs > Auto-Switch Video Output
turned off first, and runs until it marks $0600 with $42. View > Video Outputs > Next Output then shows the XEP80's screen in the window ("1 Computer Output"
unchecked), and "1 Computer Output" returns to the computer's picture (checked again). Both
pictures are taken from screenshots of the window and compared with xep80_output.png and
xep80_computer.png in GOLDENDIR (QV_GUI_UPDATE_GOLDENS=1 writes them); they differ from each
other. Exits 0 when every check held; prints what failed otherwise.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import Checks, TestModeError, compare_with_golden, start_with_bridge  # noqa: E402
from menusprogram_check import open_menu  # noqa: E402
from serialroutesprogram_check import wait_until, write_atr  # noqa: E402

check = Checks()
failures = check.failures


def video_outputs(ui):
    """Opens View > Video Outputs; the submenu's items by label."""
    open_menu(ui, 'View')
    ui.wait_for_item('##Menu', 'Video Outputs')
    ui.click('##Menu', 'Video Outputs')
    ui.wait_frames(4)
    ui.wait_for_item('##Menu', '1 Computer Output')
    return {i['label']: i for i in ui.items('##Menu') if i['label']}


def choose_output(ui, label):
    items = video_outputs(ui)
    check(label in items, 'no %r in Video Outputs: %r' % (label, sorted(items)))
    if label in items:
        ui.click('##Menu', label)
    ui.wait_frames(8)


def computer_output_checked(ui):
    items = video_outputs(ui)
    checked = bool(items.get('1 Computer Output', {}).get('checked'))
    ui.click('##MainMenuBar', 'View')  # closes the menu again
    ui.wait_frames(4)
    return checked


def screenshot(ui, workdir, name):
    shot = os.path.join(workdir, name + '.bmp')
    if os.path.exists(shot):
        os.remove(shot)
    ui.wait_frames(4)
    ui.ok('screenshot "%s"' % shot)
    ui.wait_frames(2)
    if not os.path.exists(shot):
        check(False, 'no frame saved for ' + name)
        return None
    png = os.path.join(workdir, name + '.png')
    subprocess.run(['convert', shot, png], check=True)
    return png


def compare(picture, golden):
    if picture:
        difference = compare_with_golden(picture, golden)
        check(difference is None, difference)


def run(program, workdir, boot_sectors, goldens):
    process, ui, bridge = start_with_bridge(program, workdir)
    try:
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)
        ui.wait_frames(4)
        # Automatic switching would show the XEP80 as soon as it hears from the computer.
        if video_outputs(ui).get('Auto-Switch Video Output', {}).get('checked'):
            ui.click('##Menu', 'Auto-Switch Video Output')
            ui.wait_frames(4)
        else:
            ui.click('##MainMenuBar', 'View')
            ui.wait_frames(4)
        check(not video_outputs(ui).get('Auto-Switch Video Output', {}).get('checked'), 'Auto-Switch stays on')
        ui.click('##MainMenuBar', 'View')
        ui.wait_frames(4)

        atr = os.path.join(workdir, 'xep80text.atr')
        with open(boot_sectors, 'rb') as f:
            write_atr(atr, f.read())
        bridge.ok('BOOT ' + atr)
        check(wait_until(lambda: bridge.peek(0x0600) == b'\x42', 60), 'the boot disk did not finish')
        ui.wait_frames(10)

        check(computer_output_checked(ui), '"1 Computer Output" is not checked at the start')
        computer = screenshot(ui, workdir, 'computer_before')

        choose_output(ui, 'Next Output')
        output = screenshot(ui, workdir, 'xep80_output')
        check(not computer_output_checked(ui), '"1 Computer Output" still checked on the XEP80')
        compare(output, os.path.join(goldens, 'xep80_output.png'))

        choose_output(ui, '1 Computer Output')
        back = screenshot(ui, workdir, 'xep80_computer')
        check(computer_output_checked(ui), '"1 Computer Output" is not checked after returning')
        compare(back, os.path.join(goldens, 'xep80_computer.png'))
        if output and back:
            check(compare_with_golden_pair(output, back), 'the XEP80 screen looks like the computer\'s')
        if computer and back:
            check(not compare_with_golden_pair(computer, back), 'the computer\'s picture changed')

        bridge.ok('QUIT')
        check(process.wait(timeout=120) == 0, 'exit status after QUIT')
        ui.close()
        bridge.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def compare_with_golden_pair(a, b):
    """Whether two pictures differ (ImageMagick, 10% fuzz)."""
    result = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '10%', a, b, 'null:'], capture_output=True,
                            text=True)
    try:
        return int(float(result.stderr.split()[0])) != 0
    except (IndexError, ValueError):
        return True


def main():
    program, workdir, boot_sectors, goldens = sys.argv[1:5]
    try:
        run(program, workdir, boot_sectors, goldens)
    except (TestModeError, OSError, subprocess.TimeoutExpired) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
