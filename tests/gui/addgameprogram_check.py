#!/usr/bin/python3
"""The program's desktop Add Game to Host window in a real window (python3 stdlib and ImageMagick;
the program driven through its test-mode server).

    addgameprogram_check.py PROGRAM WORKDIR GAME GOLDENS

Copies GAME to WORKDIR as "River Run.xex" and puts first in PATH a stand-in zenity that answers
every file dialog with that path (the program's dialogs are zenity's then, and call back on a
worker thread). PROGRAM (its settings folder WORKDIR/config, written by the caller with a
nickname set and a lobby.ini whose only lobby is switched off) opens Online > Host Games...,
then Add Game...: "Add Game" does nothing before a game is picked; the hardware combo is set to
the 130XE; File... picks the game; "Add Game" closes the window and My Hosted Games lists the
game, switched on, its title in the row as in the reviewed picture in GOLDENS; the settings file
holds it with its path, title and machine. Adding the same file again on the same machine opens
the error window. Exits 0 when every check held.
"""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import Checks, choose_menu, picture_difference, stand_in_zenity, start_program  # noqa: E402
from testmodeclient import stop_program, TestModeClient, wait_for_socket  # noqa: E402

HOSTED = 'Host Games##netplay'
ADD = 'Add Game to Host##netplay'
ERROR = 'Online Play Error##netplay'
check = Checks()


def labels(ui, window):
    return [i['label'] for i in ui.items(window)]


def item(ui, window, label):
    return next((i for i in ui.items(window) if i['label'] == label), None)


def add_game_window(ui):
    """Add Game... in My Hosted Games; the label of the window's File button."""
    ui.click(HOSTED, 'Add Game...')
    ui.wait_for_item(ADD, 'Add Game', frames=300)
    ui.wait_frames(2)
    return next(label for label in labels(ui, ADD) if label.startswith('File'))


def row_picture_difference(ui, workdir, golden):
    """The title cell of the first row (right of its switch, the height of its Remove button)."""
    switch, remove = item(ui, HOSTED, '##en'), item(ui, HOSTED, 'Remove')
    if not switch or not remove:
        return 'no row drawn'
    return picture_difference(ui, workdir, (switch['x'] + switch['w'] + 8, remove['y'], 160, remove['h']), golden)


def add(ui, workdir, game, goldens):
    choose_menu(ui, ['Online', 'Host Games...'])
    ui.wait_for_item(HOSTED, 'Add Game...')
    check(item(ui, HOSTED, 'Remove') is None, 'no hosted game at the start')
    file_button = add_game_window(ui)

    ui.click(ADD, 'Add Game')
    ui.wait_frames(4)
    check(item(ui, ADD, 'Add Game') is not None, '"Add Game" waits for a pick')

    ui.click(ADD, 'Hardware')
    ui.wait_for_item('##Combo', 'Atari 130XE', frames=120)
    ui.click('##Combo', 'Atari 130XE')
    ui.wait_frames(4)

    ui.click(ADD, file_button)
    # The dialog answers on its own thread; the main thread stores the pick, and then Add Game
    # is enabled: clicked until the window closes.
    added = False
    for _ in range(40):
        ui.wait_frames(10)
        if item(ui, ADD, 'Add Game') is None:
            added = True
            break
        ui.click(ADD, 'Add Game')
    check(added, 'the picked game is added and the window closes')
    if not added:
        return
    ui.wait_for_item(HOSTED, 'Remove', frames=300)
    ui.wait_frames(4)
    rows = [i for i in ui.items(HOSTED) if i['label'] == 'Remove']
    switches = [i for i in ui.items(HOSTED) if i['label'] == '##en']
    check(len(rows) == 1, 'My Hosted Games lists one game: %r' % labels(ui, HOSTED))
    check(len(switches) == 1 and switches[0].get('checked'), 'the added game is switched on: %r' % switches)
    difference = row_picture_difference(ui, workdir, os.path.join(goldens, 'netplay_addgame_program_row.png'))
    check(difference is None, 'the row shows the title: %s' % difference)

    settings = open(os.path.join(workdir, 'config', 'quelvan', 'settings.ini'), encoding='utf-8').read()
    values = dict(re.findall(r'^"(Game0_[A-Za-z]+)" = (.*)$', settings, re.M))
    check(values.get('Game0_path') == '"%s"' % game, 'the path saved: %r' % values.get('Game0_path'))
    check(values.get('Game0_name') == '"River Run.xex"', 'the title saved: %r' % values.get('Game0_name'))
    check(values.get('Game0_hwMode') == '5', 'the 130XE saved: %r' % values.get('Game0_hwMode'))

    # The same file on the same machine: refused through the error window.
    file_button = add_game_window(ui)
    ui.click(ADD, file_button)
    refused = False
    for _ in range(40):
        ui.wait_frames(10)
        if item(ui, ERROR, 'OK') is not None:
            refused = True
            break
        if item(ui, ADD, 'Add Game') is not None:
            ui.click(ADD, 'Add Game')
    check(refused, 'a second add of the same game opens the error window')
    if refused:
        ui.click(ERROR, 'OK')
        ui.wait_for_item(ADD, 'Cancel', frames=120)
        ui.click(ADD, 'Cancel')
        ui.wait_for_item(HOSTED, 'Remove', frames=120)
        check(len([i for i in ui.items(HOSTED) if i['label'] == 'Remove']) == 1, 'still one hosted game')


def run(program, workdir, game_file, goldens):
    game = os.path.join(workdir, 'River Run.xex')
    shutil.copyfile(game_file, game)
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    env['XDG_CONFIG_HOME'] = os.path.join(workdir, 'config')
    env['SDL_AUDIODRIVER'] = 'dummy'
    stand_in_zenity(workdir, game, env)
    process = start_program(program, workdir, env=env)
    try:
        with TestModeClient(wait_for_socket(process)) as ui:
            add(ui, workdir, game, goldens)
    finally:
        stop_program(process)
        if check.failures:
            print(open(os.path.join(workdir, 'program.log'), 'rb').read().decode('utf-8', 'replace')[-3000:])


if __name__ == '__main__':
    sys.exit(check.run(run, *sys.argv[1:5]))
