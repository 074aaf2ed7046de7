#!/usr/bin/python3
"""The compatibility database editor of the emulator program in a real window, driven through its
test-mode server (python3 stdlib only; xdotool types the title's name; the file dialog is a
zenity of ours that answers with a path).

    compatdbprogram_check.py PROGRAM WORKDIR

Tools > Compatibility Database... opens "New file - Compatibility Database"; "Add Title" lists
"(New Title)"; a name typed and Return renames it; File > Save As... writes the file the dialog
names, which python's json reads back with the title; Escape then closes the saved editor.
Exits 0 when every check held; prints what failed otherwise.
"""
import json
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, start_program, wait_for_socket,  # noqa: E402
                            wait_until, xdotool)

WINDOW = 'Compatibility Database'
check = Checks()


def editor_windows(ui):
    return [w['name'] for w in ui.state()['windows'] if WINDOW in w['name']]


def run(program, workdir):
    saved = os.path.join(workdir, 'saved.qvcompatdb')
    bindir = os.path.join(workdir, 'bin')
    os.makedirs(bindir, exist_ok=True)
    zenity = os.path.join(bindir, 'zenity')
    with open(zenity, 'w') as f:
        f.write('#!/bin/sh\necho "%s"\n' % saved)
    os.chmod(zenity, stat.S_IRWXU)
    env = dict(os.environ)
    env['PATH'] = bindir + ':' + env.get('PATH', '')
    env['SDL_AUDIODRIVER'] = 'dummy'
    process = start_program(program, workdir, env=env)
    try:
        ui = TestModeClient(wait_for_socket(process))
        ui.wait_frames(4)
        ui.wait_for_item('##MainMenuBar', 'Tools')
        ui.click('##MainMenuBar', 'Tools')
        ui.wait_frames(4)
        ui.wait_for_item('##Menu', 'Compatibility Database...')
        ui.click('##Menu', 'Compatibility Database...')
        ui.wait_for_item(WINDOW, 'Add Title')
        ui.wait_frames(4)
        check(any(n.startswith('New file - Compatibility Database') for n in editor_windows(ui)),
              'caption %r' % editor_windows(ui))

        ui.click(WINDOW, 'Add Title')
        ui.wait_for_item(WINDOW, '(New Title)')
        # Keys the window has no frame for can be lost on a loaded machine: erase more than the
        # old name holds, and type again when the name did not take.
        renamed = False
        for _ in range(3):
            ui.click(WINDOW, '##titlename')
            ui.wait_frames(8)
            xdotool(process.pid, 'key', '--delay', '100', 'End', *(['BackSpace'] * 24))
            ui.wait_frames(4)
            xdotool(process.pid, 'type', '--delay', '100', 'Window Game')
            xdotool(process.pid, 'key', 'Return')
            try:
                ui.wait_for_item(WINDOW, 'Window Game', 120)
                renamed = True
                break
            except TestModeError:
                pass
        check(renamed, 'the title was not renamed: %r' % [i['label'] for i in ui.items(WINDOW)])

        ui.click(WINDOW, 'File')
        ui.wait_frames(4)
        ui.wait_for_item('##Menu', 'Save As...')
        ui.click('##Menu', 'Save As...')
        check(wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0), 'nothing saved')
        if os.path.exists(saved):
            with open(saved) as f:
                names = [t.get('name') for t in json.load(f).get('titles', [])]
            check(names == ['Window Game'], 'saved titles %r' % names)

        ui.click(WINDOW, 'Add Title')
        ui.wait_frames(4)
        xdotool(process.pid, 'key', 'Escape')
        try:
            ui.wait_for_item('Unsaved Changes', 'Discard', 120)
            ui.click('Unsaved Changes', 'Discard')
        except TestModeError:
            check(False, 'Escape with an unsaved title did not ask')
        check(wait_until(lambda: not any(w['name'].endswith('###CompatDB') and w.get('visible', True)
                                         for w in ui.state()['windows'])),
              'Discard left the editor open')
        ui.close()
    finally:
        process.kill()
        process.wait()


def main():
    program, workdir = sys.argv[1:3]
    return check.run(run, program, workdir)


if __name__ == '__main__':
    sys.exit(main())
