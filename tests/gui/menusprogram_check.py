#!/usr/bin/python3
"""The emulator program's menu bar in a real window, driven through its test-mode server and
watched through its bridge (python3 stdlib only, xdotool and xwininfo for the window's size).

    menusprogram_check.py PROGRAM WORKDIR GOLDENDIR

Runs PROGRAM --test-mode --bridge in the current X display (the caller has pointed
XDG_CONFIG_HOME at a settings folder of its own). Every menu of the bar is opened and listed in
order; File > Attach Special Cartridge > "Empty 128K J(Atari)Cart" gives the bridge's CART_INFO
mode 102; Cheat > Disable P/M Collisions shows checked when the menu opens again; View > Screen
Effects holds the preset browser; Online > Preferences... opens the online play preferences,
which Done closes; Debug > Window does not open without the debugger; Window >
Adjust Window Size > 2x gives a 672 x 480 window. The bar and the File, View, Cheat and Online
menus are cut from screenshots and compared with the pictures of PICTURES in GOLDENDIR
(ImageMagick; QV_GUI_UPDATE_GOLDENS=1 writes them). Exits 0 when every check held; prints what
failed otherwise.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (TestModeClient, TestModeError, compare_with_golden, start_program,  # noqa: E402
                            wait_for_socket)
from bridgeclient import BridgeClient, read_token_file, token_file_path  # noqa: E402

failures = []

# The bar's menus in order, with the first and last item of each.
BAR = [
    ('File', 'Boot Image...', 'Exit'),
    ('View', 'Full Screen', 'Switch to Gaming Mode'),
    ('System', 'Profiles', None),
    ('Input', 'Input Mappings...', 'Port 4'),
    ('Cheat', 'Cheater...', 'Disable Playfield Collisions'),
    ('Debug', 'Enable Debugger', 'Performance Analyzer...'),
    ('Online', 'Browse Hosted Games...', 'Preferences...'),
    ('Record', 'Record Raw Audio...', 'Pause/Resume Recording'),
    ('Tools', 'Disk Explorer...', 'Advanced Configuration...'),
    ('Window', 'Close', 'Reset Window Layout'),
    ('Help', 'Contents', 'Quelvan Home...'),
]

# The menus whose open popup is compared with a reviewed picture.
PICTURES = {
    'File': 'menus_file.png',
    'View': 'menus_program_view.png',
    'Cheat': 'menus_cheat.png',
    'Online': 'menus_online.png',
}


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def open_menu(ui, title):
    """Opens a menu of the bar and returns the items of its popup."""
    ui.wait_for_item('##MainMenuBar', title)
    ui.click('##MainMenuBar', title)
    ui.wait_frames(4)
    return [i for i in ui.items('##Menu') if i['label']]


def region(items):
    """The rectangle around the items, with a margin: (x, y, w, h)."""
    x0 = min(i['x'] for i in items) - 4
    y0 = min(i['y'] for i in items) - 4
    x1 = max(i['x'] + i['w'] for i in items) + 4
    y1 = max(i['y'] + i['h'] for i in items) + 4
    return max(x0, 0), max(y0, 0), x1 - max(x0, 0), y1 - max(y0, 0)


def check_picture(ui, workdir, golden, items):
    """The items' part of the next frame against the golden picture."""
    shot = os.path.join(workdir, 'shot.bmp')
    if os.path.exists(shot):
        os.remove(shot)
    ui.ok('screenshot "%s"' % shot)
    ui.wait_frames(2)
    if not os.path.exists(shot):
        check(False, 'no frame saved for ' + golden)
        return
    x, y, w, h = region(items)
    cut = os.path.join(workdir, os.path.basename(golden))
    subprocess.run(['convert', shot, '-crop', '%dx%d+%d+%d' % (w, h, x, y), '+repage', cut], check=True)
    difference = compare_with_golden(cut, golden)
    check(difference is None, difference)


def choose(ui, title, path):
    open_menu(ui, title)
    for label in path:
        ui.wait_for_item('##Menu', label)
        ui.click('##Menu', label)
        ui.wait_frames(4)


def window_size(pid):
    """The program's window size as xwininfo gives it (the window found by its process)."""
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    if not ids:
        return None
    out = subprocess.run(['xwininfo', '-id', ids[0]], capture_output=True, text=True).stdout
    width = re.search(r'Width: (\d+)', out)
    height = re.search(r'Height: (\d+)', out)
    return (int(width.group(1)), int(height.group(1))) if width and height else None


def run(program, workdir, goldens):
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    spec = 'unix:' + os.path.join(workdir, 'b.sock')
    process = start_program(program, workdir, ['--bridge=' + spec], env=env)
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        ui = TestModeClient(wait_for_socket(process))
        bridge = BridgeClient(listen)
        bridge.hello(token)

        # The X pointer goes to the screen's far corner, off the window, so that no item of the
        # pictures shows as hovered (the test mode's clicks do not move it).
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)
        ui.wait_frames(2)
        bar = [i for i in ui.items('##MainMenuBar') if i['label']]
        titles = [i['label'] for i in bar]
        check(titles[:len(BAR)] == [b[0] for b in BAR], 'bar %r' % titles)
        check_picture(ui, workdir, os.path.join(goldens, 'menus_bar.png'), bar)
        for title, first, last in BAR:
            items = open_menu(ui, title)
            if title in PICTURES:
                check_picture(ui, workdir, os.path.join(goldens, PICTURES[title]), items)
            labels = [i['label'] for i in items]
            print('%s: %s' % (title, ' | '.join(labels)), flush=True)
            check(labels and labels[0] == first, '%s starts with %r: %r' % (title, first, labels[:1]))
            if last:
                check(labels and labels[-1] == last, '%s ends with %r: %r' % (title, last, labels[-1:]))
            ui.click('##MainMenuBar', title)
            ui.wait_frames(4)

        choose(ui, 'File', ['Attach Special Cartridge', 'Empty 128K J(Atari)Cart'])
        ui.wait_frames(4)
        info = bridge.ok('CART_INFO')
        check(info.get('present') is True and info.get('mode') == 102, 'CART_INFO %r' % info)

        items = {i['label']: i for i in open_menu(ui, 'Cheat')}
        before = items.get('Disable P/M Collisions', {}).get('checked')
        check(before is False, 'P/M collisions not disabled at first: %r' % before)
        ui.click('##Menu', 'Disable P/M Collisions')
        ui.wait_frames(4)
        items = {i['label']: i for i in open_menu(ui, 'Cheat')}
        after = items.get('Disable P/M Collisions', {}).get('checked')
        check(after is True, 'P/M collisions disabled on reopening: %r' % after)
        ui.click('##MainMenuBar', 'Cheat')
        ui.wait_frames(4)

        # Online > Preferences... opens the online play preferences; Done closes them.
        choose(ui, 'Online', ['Preferences...'])
        ui.wait_for_item('Online Play Preferences##netplay', 'Done')
        check(ui.find_item('Online Play Preferences##netplay', 'Nickname') is not None, 'preferences: Nickname field')
        ui.click('Online Play Preferences##netplay', 'Done')
        # The click takes a few frames to land.
        closed = False
        for _ in range(60):
            ui.wait_frames(1)
            if ui.find_item('Online Play Preferences##netplay', 'Done') is None:
                closed = True
                break
        check(closed, 'preferences closed by Done: %r' % ui.items('Online Play Preferences##netplay'))

        # The shader preset browser draws itself inside View > Screen Effects.
        open_menu(ui, 'View')
        ui.click('##Menu', 'Screen Effects')
        ui.wait_frames(6)
        labels = [i['label'] for i in ui.items('##Menu')]
        check('Preset' in labels and 'Shader Setup...' in labels, 'View > Screen Effects: %r' % labels)
        ui.click('##MainMenuBar', 'View')
        ui.wait_frames(4)

        # The debugger's panes: their submenu stays shut while there is no debugger.
        labels = [i['label'] for i in open_menu(ui, 'Debug')]
        check('Window' in labels, 'Debug lists Window: %r' % labels)
        ui.click('##Menu', 'Window')
        ui.wait_frames(6)
        labels = [i['label'] for i in ui.items('##Menu')]
        check('Console' not in labels and 'Memory 1' not in labels, 'Debug > Window opened: %r' % labels)
        ui.click('##MainMenuBar', 'Debug')
        ui.wait_frames(4)

        choose(ui, 'Window', ['Adjust Window Size', '2x (672x480)'])
        size = None
        for _ in range(100):
            ui.wait_frames(2)
            size = window_size(process.pid)
            if size == (672, 480):
                break
        check(size == (672, 480), 'window size %r after 2x' % (size,))

        bridge.ok('QUIT')
        check(process.wait(timeout=120) == 0, 'exit status after QUIT')
        ui.close()
        bridge.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    program, workdir, goldens = sys.argv[1:4]
    try:
        run(program, workdir, goldens)
    except (TestModeError, OSError, subprocess.TimeoutExpired) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
