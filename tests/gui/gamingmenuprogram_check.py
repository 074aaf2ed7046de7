#!/usr/bin/python3
"""Gaming Mode's menu and disk drives in the emulator program's real window, driven through its
test-mode server (python3 stdlib only) and xdotool's keys.

    gamingmenuprogram_check.py PROGRAM WORKDIR SOURCEDIR

The settings folder (XDG_CONFIG_HOME, the caller's) starts the program in Gaming Mode with a game
library of one game of two DOS 2 disks ("Quest - Disk 1.atr" holding SIDE1.TXT, "Quest - Disk
2.atr" holding SIDE2.TXT; the library's folder source and its cache file). The game browser's
"Boot Game" opens the file browser on the games folder (HOME) and boots Disk 1; Escape opens the
menu over the paused machine; "Disk Drives" shows D1: with "Side" and "Eject"; "Side" lists both
disks and choosing Disk 2 changes D1: without a failure; back to the menu, "Resume" runs the
machine again; Escape, then "Switch to Desktop Mode" shows the desktop's menu bar with the
machine running, and the desktop's Disk Explorer finds SIDE2.TXT on D1:. Exits 0 when every
check held; prints what failed otherwise.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, choose_menu, start_program,  # noqa: E402
                            explored_disk, settings_values, wait_for_socket, write_game_library,
                            write_quest_disks, xdotool)

check = Checks()


def labels(ui, window):
    return [i['label'] for i in ui.items(window)]


def windows(ui):
    return [w['name'] for w in ui.state()['windows']]


def window_id(pid):
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    if not ids:
        raise TestModeError('no window of process %d' % pid)
    return ids[0]


def sim(ui):
    return ui.state()['sim']


def run(program, workdir, model):
    games = os.path.join(workdir, 'games')
    os.makedirs(games, exist_ok=True)
    disks = write_quest_disks(games, model)
    # Gaming Mode (the first-run screen seen) over the library.
    write_game_library(os.path.join(os.environ['XDG_CONFIG_HOME'], 'quelvan'), games, disks,
                       '[User\\QuelvanSDL\\UI]\n"Mode" = 1\n'
                       '[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n')

    env = dict(os.environ)
    env['HOME'] = games
    env['SDL_AUDIODRIVER'] = 'dummy'
    process = start_program(program, workdir, env=env)
    try:
        ui = TestModeClient(wait_for_socket(process))
        ui.wait_for_item('##GameBrowser', 'Boot Game')
        ui.click('##GameBrowser', 'Boot Game')
        row = '      Quest - Disk 1.atr'
        ui.wait_for_item('FileList', row)
        ui.click('FileList', row)
        ui.wait_frames(30)
        check(not sim(ui)['paused'], 'the booted game does not run')

        xdotool(process.pid, 'key', 'Escape')
        ui.wait_for_item('##MobileMenu', 'Disk Drives')
        check(sim(ui)['paused'], 'the menu did not pause the machine')
        shown = labels(ui, '##MobileMenu')
        check(shown[:3] == ['<##menuback', 'Resume', 'Game Library'], 'the menu begins %r' % shown[:3])

        ui.click('##MobileMenu', 'Disk Drives')
        ui.wait_for_item('##MobileDiskMgr', 'Side')
        shown = labels(ui, '##MobileDiskMgr')
        check(shown.count('Side') == 1, 'one "Side" (D1: only): %r' % shown)
        check(shown.count('Mount') == 4 and shown.count('Eject') == 4, 'four cards: %r' % shown)

        ui.click('##MobileDiskMgr', 'Side')
        ui.wait_frames(4)
        rows = [label for label in labels(ui, '##MobileVariantPicker') if re.search('##var[0-9]+$', label)]
        check(len(rows) == 2 and rows[0].startswith('Disk 2, ATR'), 'the picker lists %r' % rows)
        if rows:
            ui.click('##MobileVariantPicker', rows[0])
        ui.wait_frames(6)
        check(not any('##MobileVariantPicker' in w for w in windows(ui)), 'the picker stayed open')
        check(not any('##MobileInfo' in w for w in windows(ui)), 'the side change reported a failure')

        ui.click('##MobileDiskMgr', '<##disksback')
        ui.wait_for_item('##MobileMenu', 'Resume')
        ui.click('##MobileMenu', 'Resume')
        ui.wait_frames(6)
        check(not sim(ui)['paused'], '"Resume" left the machine paused')

        xdotool(process.pid, 'key', 'Escape')
        # The last item lies below the window's height: the wheel over the items scrolls it in.
        item = ui.wait_for_item('##MobileMenu', 'Resume')
        xdotool(process.pid, 'mousemove', '--window', window_id(process.pid), str(item['x'] + item['w'] // 2),
                str(item['y'] + item['h'] // 2))
        for _ in range(12):
            xdotool(process.pid, 'click', '5')
        ui.wait_for_item('##MobileMenu', 'Switch to Desktop Mode')
        ui.click('##MobileMenu', 'Switch to Desktop Mode')
        ui.wait_for_item('##MainMenuBar', 'File')
        check(not sim(ui)['paused'], 'the machine is paused on the desktop')

        # What D1: holds now, read by the Disk Explorer through the desktop's drive menu.
        choose_menu(ui, ['File', 'Disk Drives...'])
        ui.wait_for_item('Disk drives', '+')
        ui.wait_frames(4)
        listed = explored_disk(ui, 'Disk drives', 'SIDE2.TXT')
        check(listed is not None, 'D1: does not hold Disk 2')
        check(listed is None or 'SIDE1.TXT' not in listed, 'D1: still lists SIDE1.TXT')
        ui.close()
    finally:
        process.kill()
        process.wait()
    # The desktop mode is stored when it is switched to.
    mode = stored_mode(os.path.join(os.environ['XDG_CONFIG_HOME'], 'quelvan', 'settings.ini'))
    check(mode == '0', 'the stored mode is %r' % mode)


def stored_mode(path):
    """The value of "Mode" in the settings file's UI section, or None."""
    return dict(settings_values(path, '[User\\QuelvanSDL\\UI]')).get('"Mode"')


def main():
    program, workdir, source = sys.argv[1:4]
    sys.path.insert(0, os.path.join(source, 'tests', 'media'))
    import dosfs_model  # noqa: E402
    return check.run(run, program, workdir, dosfs_model)


if __name__ == '__main__':
    sys.exit(main())
