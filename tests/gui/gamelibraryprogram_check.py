#!/usr/bin/python3
"""The Game Library window of the emulator program in a real window, driven through its test-mode
server and its bridge (python3 stdlib only; xdotool types the filter).

    gamelibraryprogram_check.py PROGRAM WORKDIR

Two boot disks written here, "Alpha Quest.atr" and "Beta Run.atr", each store their own byte at
$0600 and loop. With the machine paused, View > Game Library opens the 780 x 520 window with the
tabs "Games", "Sources" and "Options"; "Add Folder..." takes the folder a stand-in zenity
chooses, the scan lists both games; "beta" typed into the filter leaves Beta Run alone; a click
on it and "Launch" close the window and boot it: the machine runs and $0600 holds Beta Run's
byte. Exits 0 when every check held; prints what failed otherwise.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeError, choose_menu, stand_in_zenity, start_with_bridge,  # noqa: E402
                            wait_until, write_atr, xdotool)

WINDOW = 'Game Library'
GAMES = {'Alpha Quest': 0x5A, 'Beta Run': 0xA5}
check = Checks()


def boot_sector(value):
    """One boot sector loaded at $0700: LDA #value; STA $0600; JMP * (at $070B)."""
    return bytes([0x00, 0x01, 0x00, 0x07, 0x06, 0x07, 0xA9, value, 0x8D, 0x00, 0x06, 0x4C, 0x0B, 0x07])


def labels(ui):
    return [i['label'] for i in ui.items(WINDOW)]


def visible(ui):
    return bool(ui.ok('query_window "%s"' % WINDOW).get('visible'))


def shows(ui, wanted, frames=600):
    """Whether within that many frames the window lists exactly the wanted ones of the games."""
    for _ in range(frames):
        listed = labels(ui)
        if [name for name in GAMES if name in listed] == wanted:
            return True
        ui.wait_frames(1)
    return False


def run(program, workdir):
    games = os.path.join(workdir, 'games')
    os.makedirs(games, exist_ok=True)
    for name, value in GAMES.items():
        write_atr(os.path.join(games, name + '.atr'), boot_sector(value))
    env = dict(os.environ)
    stand_in_zenity(workdir, games, env)
    process, ui, bridge = start_with_bridge(program, workdir, env)
    try:
        ui.ok('pause')
        ui.wait_frames(4)

        choose_menu(ui, ['View', 'Game Library'])
        ui.wait_for_item(WINDOW, 'Games')
        ui.wait_frames(4)
        window = ui.ok('query_window "%s"' % WINDOW)
        check(window.get('visible') and (window['w'], window['h']) == (780, 520), 'window %r' % window)
        shown = labels(ui)
        for tab in ('Games', 'Sources', 'Options'):
            check(tab in shown, 'tab %r: %r' % (tab, shown))
        check(not any(name in shown for name in GAMES), 'games before any source: %r' % shown)

        ui.click(WINDOW, 'Sources')
        ui.wait_for_item(WINDOW, 'Add Folder...')
        ui.click(WINDOW, 'Add Folder...')
        try:
            ui.wait_for_item(WINDOW, 'Remove')
        except TestModeError:
            check(False, 'the chosen folder is not a source: %r' % labels(ui))

        ui.click(WINDOW, 'Games')
        check(shows(ui, list(GAMES)), 'the scan did not list both games: %r' % labels(ui))

        ui.click(WINDOW, '##filter')
        ui.wait_frames(2)
        xdotool(process.pid, 'type', '--delay', '60', 'beta')
        check(shows(ui, ['Beta Run']), 'the filter "beta" shows %r' % labels(ui))

        ui.click(WINDOW, 'Beta Run')
        ui.wait_frames(4)
        ui.click(WINDOW, 'Launch')
        check(wait_until(lambda: not visible(ui), 20), 'Launch left the window open')

        def running():
            sim = ui.state()['sim']
            return sim['running'] and not sim['paused']
        check(wait_until(running, 20), 'the machine does not run: %r' % ui.state()['sim'])
        check(wait_until(lambda: bridge.peek(0x0600) == bytes([GAMES['Beta Run']]), 30),
              'Beta Run did not boot ($0600 = %r)' % bridge.peek(0x0600))
        ui.close()
        bridge.close()
    finally:
        process.kill()
        process.wait()


def main():
    program, workdir = sys.argv[1:3]
    return check.run(run, program, workdir)


if __name__ == '__main__':
    sys.exit(main())
