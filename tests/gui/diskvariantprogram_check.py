#!/usr/bin/python3
"""The Disk drives window's "Side..." in the emulator program's real window, driven through its
test-mode server (python3 stdlib only).

    diskvariantprogram_check.py PROGRAM WORKDIR SOURCEDIR

The settings folder (XDG_CONFIG_HOME, the caller's) gets a game library of one game of two DOS 2
disks, "Quest - Disk 1.atr" holding SIDE1.TXT and "Quest - Disk 2.atr" holding SIDE2.TXT (the
library's folder source and its cache file gamelibrary.json); a third disk outside the library
goes to D2:. With Disk 2 attached to D1:, File > Disk Drives... shows "Side..." on that row
only; it opens "Select Variant" with both disks, choosing Disk 1 mounts it in D1: (the program
says so on standard error), and the drive menu's "Explore disk..." then lists SIDE1.TXT and not
SIDE2.TXT. Exits 0 when every check held; prints what failed otherwise.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, choose_menu, start_program,  # noqa: E402
                            explored_disk, wait_for_socket, wait_until, write_game_library,
                            write_quest_disks)

WINDOW = 'Disk drives'
POPUP = 'Select Variant'
check = Checks()


def labels(ui, window=WINDOW):
    return [i['label'] for i in ui.items(window)]


def run(program, workdir, model):
    games = os.path.join(workdir, 'games')
    os.makedirs(games, exist_ok=True)
    disks = write_quest_disks(games, model)
    other = os.path.join(workdir, 'Other.atr')
    writer = model.Dos2Writer(128, 720, 'dos2')
    writer.add_file('OTHER.TXT', b'OTHER\x9b')
    writer.finish(other)
    write_game_library(os.path.join(os.environ['XDG_CONFIG_HOME'], 'quelvan'), games, disks)

    process = start_program(program, workdir)
    log_path = os.path.join(workdir, 'program.log')
    try:
        ui = TestModeClient(wait_for_socket(process))
        ui.ok('attach_disk 0 %s' % disks['Disk 2, ATR'])
        ui.ok('attach_disk 1 %s' % other)
        ui.ok('pause')
        ui.wait_frames(4)

        choose_menu(ui, ['File', 'Disk Drives...'])
        ui.wait_for_item(WINDOW, 'Side...')
        ui.wait_frames(4)
        shown = labels(ui)
        check(shown.count('Side...') == 1, 'one "Side..." (D1: only): %r' % shown)
        side = ui.find_item(WINDOW, 'Side...')
        first_row = ui.find_item(WINDOW, 'Eject')
        check(side and first_row and abs(side['y'] - first_row['y']) < side['h'], 'Side... not on D1:\'s row')

        ui.click(WINDOW, 'Side...')
        ui.wait_for_item(POPUP, 'Disk 1, ATR')
        listed = labels(ui, POPUP)
        check(listed == ['Disk 2, ATR', 'Disk 1, ATR', 'Cancel'], 'the popup lists %r' % listed)
        ui.click(POPUP, 'Disk 1, ATR')
        ui.wait_frames(4)
        check(ui.find_item(POPUP, 'Cancel') is None, 'choosing a disk left the popup open')

        def said():
            with open(log_path, 'rb') as f:
                return b'[UI] Swapped D1: variant 1 (Disk 1, ATR)\n' in f.read()
        check(wait_until(said, 10), 'no "Swapped" line in the program\'s output')

        # What D1: holds now, read by the Disk Explorer through the drive menu.
        listed = explored_disk(ui, WINDOW, 'SIDE1.TXT')
        check(listed is not None, 'D1: does not hold Disk 1')
        check(listed is None or 'SIDE2.TXT' not in listed, 'D1: still lists SIDE2.TXT')
        ui.close()
    finally:
        process.kill()
        process.wait()


def main():
    program, workdir, source = sys.argv[1:4]
    sys.path.insert(0, os.path.join(source, 'tests', 'media'))
    import dosfs_model  # noqa: E402
    return check.run(run, program, workdir, dosfs_model)


if __name__ == '__main__':
    sys.exit(main())
