#!/usr/bin/python3
"""Gaming Mode's game browser in the emulator program, in a real window, driven through its
test-mode server and its bridge (python3 stdlib only).

    gamingprogram_check.py PROGRAM WORKDIR

The settings (written by the C++ side into WORKDIR/config) start the program in Gaming Mode; this
script adds a library source: a folder of three boot disks written here, "Alpha Quest.atr" and
"Beta Run - Disk 1.atr" / "Beta Run - Disk 2.atr", each storing its own byte at $0600 and looping.
Without media the program waits paused on the game browser, which lists two games once its
start-up scan has ended. A tap on Beta Run opens the list of its files (Cancel closes it, nothing
booted); from the list opened again Disk 2 boots, the machine runs, $0600 holds Disk 2's byte and
the browser has given the window to the game. The library's cache file then counts the play.
Exits 0 when every check held; prints what failed otherwise.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import Checks, start_with_bridge, wait_until, write_atr  # noqa: E402

BROWSER = '##GameBrowser'
PICKER = '##MobileVariantPicker'
DISKS = {'Alpha Quest.atr': 0x5A, 'Beta Run - Disk 1.atr': 0xA5, 'Beta Run - Disk 2.atr': 0xB6}
check = Checks()


def boot_sector(value):
    """One boot sector loaded at $0700: LDA #value; STA $0600; JMP * (at $070B)."""
    return bytes([0x00, 0x01, 0x00, 0x07, 0x06, 0x07, 0xA9, value, 0x8D, 0x00, 0x06, 0x4C, 0x0B, 0x07])


def add_source(config, folder):
    """The folder as the library's one source, after the settings the C++ side wrote."""
    with open(os.path.join(config, 'quelvan', 'settings.ini'), 'a') as f:
        f.write('[User\\QuelvanSDL\\GameLibrary]\n"SourceCount" = 1\n"Source0.Path" = "%s"\n' % folder)


def labels(ui, window):
    return [i['label'] for i in ui.items(window)]


def running(ui):
    sim = ui.state()['sim']
    return sim['running'] and not sim['paused']


def run(program, workdir):
    config = os.path.join(workdir, 'config')
    games = os.path.join(workdir, 'games')
    os.makedirs(games, exist_ok=True)
    for name, value in DISKS.items():
        write_atr(os.path.join(games, name), boot_sector(value))
    add_source(config, games)
    process, ui, bridge = start_with_bridge(program, workdir)
    try:
        # The scan's two games as tiles (Alpha Quest first by name), over the paused machine.
        ui.wait_for_item(BROWSER, '##tile_1', frames=1200)
        ui.wait_frames(4)
        shown = labels(ui, BROWSER)
        check('##tile_0' in shown and '##tile_2' not in shown, 'tiles: %r' % shown)
        check(not running(ui), 'the machine runs before a game was chosen: %r' % ui.state()['sim'])

        # Beta Run has two files: the tap opens their list; Cancel closes it with nothing booted.
        ui.click(BROWSER, '##tile_1')
        ui.wait_for_item(PICKER, 'Cancel##variant')
        ui.click(PICKER, 'Cancel##variant')
        ui.wait_frames(4)
        check(not labels(ui, PICKER), 'Cancel left the file list open: %r' % labels(ui, PICKER))
        check(not running(ui), 'Cancel started the machine: %r' % ui.state()['sim'])

        # Again: the files with their sizes, the highest disk first; Disk 2 boots.
        ui.click(BROWSER, '##tile_1')
        ui.wait_for_item(PICKER, 'Cancel##variant')
        files = [label for label in labels(ui, PICKER) if label.split('##var')[-1].isdigit()]
        check(files == ['Disk 2, ATR    90 KB##var0', 'Disk 1, ATR    90 KB##var1'], 'the file list: %r' % files)
        ui.click(PICKER, 'Disk 2, ATR    90 KB##var0')
        check(wait_until(lambda: running(ui), 20), 'the machine does not run: %r' % ui.state()['sim'])
        check(wait_until(lambda: bridge.peek(0x0600) == bytes([DISKS['Beta Run - Disk 2.atr']]), 30),
              'Disk 2 did not boot ($0600 = %r)' % bridge.peek(0x0600))
        ui.wait_frames(4)
        check(not labels(ui, BROWSER), 'the browser still shows over the game: %r' % labels(ui, BROWSER))

        # The play is in the library's cache file.
        cache = os.path.join(config, 'quelvan', 'gamelibrary.json')

        def plays():
            try:
                with open(cache) as f:
                    return {g['displayName']: g['playCount'] for g in json.load(f)['games']}
            except (OSError, ValueError, KeyError, TypeError):
                return None
        check(wait_until(lambda: plays() == {'Alpha Quest': 0, 'Beta Run': 1}, 10), 'plays: %r' % plays())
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
