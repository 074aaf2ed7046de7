#!/usr/bin/python3
"""The Disk Explorer of the emulator program in a real window, driven through its test-mode server
(python3 stdlib only; ImageMagick for the picture).

    diskexplorerprogram_check.py PROGRAM WORKDIR GOLDENDIR SOURCEDIR

A DOS 2.0S image written by the independent layout model (tests/media/dosfs_model.py) is attached
to D1:, "R/W" by the settings' default write mode (changes reach the file at once). The Disk drives
window's drive menu "Explore disk..." opens the Disk Explorer on the disk, writable: the list shows the
two files, a click on README.TXT shows it in the viewer, the window as it then looks (the viewer's
text included) is compared with
GOLDENDIR/diskexplorer_window.png (QV_GUI_UPDATE_GOLDENS=1 writes it), "Import..." takes the file
a stand-in zenity chooses, a file dropped (XDND, by the C++ side on request) with the pointer over
the window is imported too, Escape (from xdotool) closes the window, and the model reads the image
file back: the two imported files beside the two unchanged ones. Tools > Disk Explorer... opens the
window empty; File > Open Mounted Drive > D1: lists the disk read-only; File > Close closes it.
Exits 0 when every check held; prints what failed otherwise.
"""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, start_program, wait_for_socket,  # noqa: E402
                            stand_in_zenity, window_picture_difference, xdotool)

WINDOW = 'Disk Explorer'
README = b'HELLO FROM THE DISK\x9bSECOND LINE OF TEXT\x9b'
DATA = bytes(range(200))
NOTE = b'imported from the host\nline two\n'
DROPPED = bytes(range(255, 0, -3))
check = Checks()
failures = check.failures


def labels(ui):
    return [i['label'] for i in ui.items(WINDOW)]


def file_lines(model, path):
    return sorted(line for line in model.read_image(path) if line.startswith('F '))


def line(name, data):
    return 'F %s %d %s' % (name, len(data), hashlib.sha256(data).hexdigest())


def choose(ui, window, path):
    """Clicks through a menu path whose first item is in window."""
    ui.wait_for_item(window, path[0])
    ui.click(window, path[0])
    for label in path[1:]:
        ui.wait_frames(3)
        ui.wait_for_item('##Menu', label)
        ui.click('##Menu', label)
    ui.wait_frames(4)


def write_checked(ui):
    item = ui.find_item(WINDOW, 'Write')
    return bool(item and item.get('checked'))


def visible(ui):
    return bool(ui.ok('query_window "%s"' % WINDOW).get('visible'))


def run(program, workdir, goldens, model):
    disk = os.path.join(workdir, 'dos2.atr')
    writer = model.Dos2Writer(128, 720, 'dos2')
    writer.add_file('README.TXT', README)
    writer.add_file('DATA.BIN', DATA)
    writer.finish(disk)
    note = os.path.join(workdir, 'note.txt')
    with open(note, 'wb') as f:
        f.write(NOTE)
    # The file dialog chooses the note.
    env = dict(os.environ)
    stand_in_zenity(workdir, note, env)

    process = start_program(program, workdir, env=env)
    try:
        ui = TestModeClient(wait_for_socket(process))
        ui.ok('attach_disk 0 %s' % disk)
        ui.ok('pause')
        ui.wait_frames(4)
        # The pointer off the window, so that no item shows as hovered in the picture.
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)

        choose(ui, '##MainMenuBar', ['File', 'Disk Drives...'])
        ui.wait_for_item('Disk drives', '+')
        ui.click('Disk drives', '+')
        ui.wait_for_item('##Popup', 'Explore disk...')
        ui.click('##Popup', 'Explore disk...')
        ui.wait_for_item(WINDOW, 'README.TXT')
        ui.click('Disk drives', 'OK')
        ui.wait_frames(4)
        window = ui.ok('query_window "%s"' % WINDOW)
        check(window.get('visible') and (window['w'], window['h']) == (850, 620), 'window %r' % window)
        shown = labels(ui)
        for label in ('README.TXT', 'DATA.BIN', 'Import...', 'Export...', 'New Dir...', 'Write'):
            check(label in shown, '%r listed: %r' % (label, shown))
        check(write_checked(ui), 'an R/W drive opened read-only')

        # The viewer's text is the picture's business.
        ui.click(WINDOW, 'README.TXT')
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)
        ui.wait_frames(4)
        difference = window_picture_difference(ui, workdir, WINDOW, os.path.join(goldens, 'diskexplorer_window.png'))
        check(difference is None, difference)

        ui.click(WINDOW, 'Import...')
        try:
            ui.wait_for_item(WINDOW, 'NOTE.TXT', frames=300)
        except TestModeError:
            check(False, 'the note was not imported: %r' % labels(ui))

        # A file dropped with the pointer over the window lands on the disk too.
        drop = os.path.join(workdir, 'dropped.dat')
        with open(drop, 'wb') as f:
            f.write(DROPPED)
        window = ui.ok('query_window "%s"' % WINDOW)
        main = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(process.pid)],
                              capture_output=True, text=True).stdout.split()
        check(bool(main), 'no window of the program')
        xdotool(process.pid, 'mousemove', '--window', main[0] if main else '0', str(window['x'] + window['w'] // 2),
                str(window['y'] + window['h'] // 2))
        ui.wait_frames(4)
        with open(os.path.join(workdir, 'drop-request'), 'w') as f:
            f.write('%d %s\n' % (process.pid, drop))
        done = os.path.join(workdir, 'drop-done')
        for _ in range(600):
            if os.path.exists(done):
                break
            ui.wait_frames(1)
        check(os.path.exists(done) and open(done).read() == 'dropped', 'the window took no drop')
        try:
            ui.wait_for_item(WINDOW, 'DROPPED.DAT', frames=300)
        except TestModeError:
            check(False, 'the drop was not imported: %r' % labels(ui))

        xdotool(process.pid, 'key', 'Escape')
        ui.wait_frames(4)
        check(not visible(ui), 'Escape left the window open')
        # R/W: the change is in the image file already.
        expected = sorted([line('README.TXT', README), line('DATA.BIN', DATA), line('NOTE.TXT', NOTE),
                           line('DROPPED.DAT', DROPPED)])
        check(file_lines(model, disk) == expected, 'read back: %r' % file_lines(model, disk))

        # Tools > Disk Explorer... opens it empty; a mounted drive opens read-only.
        choose(ui, '##MainMenuBar', ['Tools', 'Disk Explorer...'])
        check(visible(ui), 'Tools > Disk Explorer... did not open the window')
        check('README.TXT' not in labels(ui), 'the reopened window was not empty')
        ui.click(WINDOW, 'File')
        ui.wait_for_item('##Menu', 'Open Mounted Drive')
        ui.click('##Menu', 'Open Mounted Drive')
        ui.wait_for_item('##Menu', 'D1:')
        ui.click('##Menu', 'D1:')
        try:
            ui.wait_for_item(WINDOW, 'NOTE.TXT', frames=120)
        except TestModeError:
            check(False, 'D1: not listed: %r' % labels(ui))
        check(not write_checked(ui), 'Open Mounted Drive opened D1: writable')
        choose(ui, WINDOW, ['File', 'Close'])
        check(not visible(ui), 'File > Close left the window open')
        ui.close()
    finally:
        process.kill()
        process.wait()


def main():
    program, workdir, goldens, source = sys.argv[1:5]
    sys.path.insert(0, os.path.join(source, 'tests', 'media'))
    import dosfs_model  # noqa: E402
    try:
        run(program, workdir, goldens, dosfs_model)
    except (TestModeError, OSError, subprocess.SubprocessError) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
