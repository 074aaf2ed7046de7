#!/usr/bin/python3
"""The game browser's "Online Play" button in the emulator program's real window, driven through
its test-mode server (python3 stdlib only).

    netplayhostingprogram_check.py PROGRAM WORKDIR

The settings folder (XDG_CONFIG_HOME, the caller's) starts the program in Gaming Mode over a game
library of one game and without an online play nickname. "Online Play" opens the online play
screens on the nickname question (no nickname set yet): once the desktop is shown ("Exit Gaming
Mode", unless Gaming Mode draws its own sheet for the question) the desktop's nickname window
"Choose a Nickname##netplay" is drawn with Save and Cancel, and Cancel closes it. Exits 0 when
every check held; prints what failed otherwise.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import Checks, TestModeClient, start_program, wait_for_socket, write_atr, \
    write_game_library  # noqa: E402

check = Checks()


def window_names(ui):
    return [w['name'] for w in ui.state()['windows']]


def run(program, workdir):
    games = os.path.join(workdir, 'games')
    os.makedirs(games, exist_ok=True)
    disk = os.path.join(games, 'Quest - Disk 1.atr')
    write_atr(disk, b'')
    write_game_library(os.path.join(os.environ['XDG_CONFIG_HOME'], 'quelvan'), games, {'Disk 1, ATR': disk},
                       '[User\\QuelvanSDL\\UI]\n"Mode" = 1\n'
                       '[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n')
    env = dict(os.environ)
    env['SDL_AUDIODRIVER'] = 'dummy'
    process = start_program(program, workdir, env=env)
    try:
        ui = TestModeClient(wait_for_socket(process))
        ui.wait_for_item('##GameBrowser', 'Online Play')
        labels = [i['label'] for i in ui.items('##GameBrowser')]
        check(labels.index('Boot Game') < labels.index('Online Play') < labels.index('Boot Empty'),
              'the action row is Boot Game, Online Play, Boot Empty: %r' % labels)
        ui.click('##GameBrowser', 'Online Play')
        ui.wait_frames(6)
        if ui.find_item('##GameBrowser', 'Exit Gaming Mode##chrome') is not None:
            ui.click('##GameBrowser', 'Exit Gaming Mode##chrome')
        else:
            check(any('Nickname' in name for name in window_names(ui)),
                  'Gaming Mode shows no nickname question: %r' % window_names(ui))
            return
        window = 'Choose a Nickname##netplay'
        ui.wait_for_item(window, 'Save')
        check(ui.find_item(window, 'Cancel') is not None, 'the nickname window has no Cancel')
        ui.click(window, 'Cancel')
        ui.wait_frames(6)
        check(ui.find_item(window, 'Save') is None, 'Cancel left the nickname window open')
        check(ui.find_item('##MainMenuBar', 'Online') is not None, 'the desktop menu bar is not shown')
        ui.close()
    finally:
        process.kill()
        process.wait()


if __name__ == '__main__':
    sys.exit(check.run(run, *sys.argv[1:3]))
