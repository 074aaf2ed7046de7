#!/usr/bin/python3
"""The debugger's panes of the emulator program in a real window, driven through its test-mode
server and watched through its bridge (python3 stdlib only; xdotool types into the breakpoint
dialog).

    debuggerpanes_check.py PROGRAM WORKDIR GOLDENDIR EXECUTABLE.xex LABELS.lbl

Runs PROGRAM --test-mode --bridge in the current X display (the caller has pointed
XDG_CONFIG_HOME at a settings folder of its own) and boots EXECUTABLE (it marks $0682, waits for
$0681, then counts at $0680 in a loop calling Outer, which calls Inner), with ld65's LABELS loaded
through the bridge. Debug > Enable Debugger opens the debugger's window; Debug > Window > Registers,
Call Stack, Watch > Watch 2, Breakpoints and Targets each show their pane with the focus. Debug >
New Breakpoint... opens "Add/Edit Breakpoint" (compared with debugger_breakpoint_dialog.png in
GOLDENDIR), the label "Inner" typed into its location and OK set a PC breakpoint there, which the
bridge lists; once the program is let go it stops at Inner, and the Call Stack pane lists the
frame at Inner first, marked as the current one; "db $0680" typed into the focused Watch 1
becomes a watch of the count. The Targets pane, and at the stop the Registers, Call Stack,
Breakpoints and Watch 1 panes, are compared with debugger_targets.png, debugger_registers.png,
debugger_callstack.png, debugger_breakpoints.png and debugger_watch.png. Exits 0 when every check held; prints what failed
otherwise. QV_GUI_UPDATE_GOLDENS=1 writes the picture instead of comparing it.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, compare_with_golden, start_program,  # noqa: E402
                            wait_for_socket)
from bridgeclient import BridgeClient, read_token_file, token_file_path  # noqa: E402
from bridgedebug_check import read_labels, wait_for_stop  # noqa: E402

COUNT, GO, MARK = 0x0680, 0x0681, 0x0682
DIALOG = 'Add/Edit Breakpoint'
check = Checks()
failures = check.failures


def choose(ui, title, path):
    """Opens a menu of the bar and clicks through the path of its items."""
    ui.wait_for_item('##MainMenuBar', title)
    ui.click('##MainMenuBar', title)
    ui.wait_frames(4)
    parent = ('##MainMenuBar', title)
    for label in path:
        try:
            ui.wait_for_item('##Menu', label, frames=60)
        except TestModeError:
            # A submenu that opened as the pointer came over it closes again on the click.
            ui.click(*parent)
            ui.wait_frames(4)
            ui.wait_for_item('##Menu', label)
        ui.click('##Menu', label)
        ui.wait_frames(4)
        parent = ('##Menu', label)


def shown_windows(ui):
    """{name: focused} of the windows the last frame showed."""
    return {w['name']: w['focused'] for w in ui.state()['windows']}


def xdotool(pid, *args):
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    if not ids:
        raise TestModeError('no window of process %d' % pid)
    subprocess.run(['xdotool', 'windowactivate', '--sync', ids[0]], check=False)
    subprocess.run(['xdotool'] + list(args), check=True)


def wait_for_byte(bridge, address, value, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if bridge.peek(address) == bytes([value]):
            return True
        time.sleep(0.05)
    return False


def check_window_picture(ui, workdir, golden, title, mask=None):
    """The window's part of the next frame against the golden picture; mask: an item of the
    window painted over first (a text field, whose cursor blinks)."""
    shot = os.path.join(workdir, 'shot.bmp')
    if os.path.exists(shot):
        os.remove(shot)
    window = ui.ok('query_window "%s"' % title)
    ui.ok('screenshot "%s"' % shot)
    ui.wait_frames(3)
    if not os.path.exists(shot) or not window.get('visible'):
        check(False, 'no frame saved for ' + golden)
        return
    cut = os.path.join(workdir, os.path.basename(golden))
    crop = '%dx%d+%d+%d' % (window['w'], window['h'], window['x'], window['y'])
    command = ['convert', shot, '-crop', crop, '+repage']
    if mask:
        x0, y0 = mask['x'] - window['x'], mask['y'] - window['y']
        command += ['-fill', 'black', '-draw', 'rectangle %d,%d %d,%d' % (x0, y0, x0 + mask['w'], y0 + mask['h'])]
    subprocess.run(command + [cut], check=True)
    difference = compare_with_golden(cut, golden)
    check(difference is None, difference)


def run(program, workdir, goldens, xex, lbl):
    labels = read_labels(lbl)
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    spec = 'unix:' + os.path.join(workdir, 'b.sock')
    process = start_program(program, workdir, ['--bridge=' + spec], env=env)
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        ui = TestModeClient(wait_for_socket(process))
        bridge = BridgeClient(listen)
        bridge.hello(token)
        # The X pointer off the window: no item shows as hovered in the pictures.
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)

        bridge.ok('BOOT ' + xex)
        check(wait_for_byte(bridge, MARK, 0xA5), 'the executable marked $%04x' % MARK)
        bridge.ok('SYM_LOAD ' + lbl)

        choose(ui, 'Debug', ['Enable Debugger'])
        ui.wait_frames(6)
        shown = shown_windows(ui)
        for title in ('Display', 'Console', 'Registers', 'Call Stack', 'Watch 1'):
            check(title in shown, 'the opening shows %s: %r' % (title, sorted(shown)))

        for path, title in ((['Window', 'Registers'], 'Registers'), (['Window', 'Call Stack'], 'Call Stack'),
                            (['Window', 'Watch', 'Watch 2'], 'Watch 2'), (['Window', 'Breakpoints'], 'Breakpoints'),
                            (['Window', 'Targets'], 'Targets')):
            choose(ui, 'Debug', path)
            ui.wait_frames(4)
            shown = shown_windows(ui)
            check(shown.get(title) is True, 'Debug > %s shows %s with the focus: %r' % (' > '.join(path), title, shown))
        check(ui.find_item('Targets', '##row') is not None, 'the Targets pane lists a target')
        check_window_picture(ui, workdir, os.path.join(goldens, 'debugger_targets.png'), 'Targets')

        # A breakpoint through the dialog, on the label typed into its location.
        choose(ui, 'Debug', ['New Breakpoint...'])
        ui.wait_for_item(DIALOG, 'OK')
        # The modal's dimming of the windows behind it fades in over a sixth of a second.
        time.sleep(0.5)
        ui.wait_frames(4)
        check_window_picture(ui, workdir, os.path.join(goldens, 'debugger_breakpoint_dialog.png'), DIALOG,
                             ui.find_item(DIALOG, '##location'))
        xdotool(process.pid, 'type', '--delay', '30', 'Inner')
        ui.wait_frames(6)
        ui.click(DIALOG, 'OK')
        ui.wait_frames(6)
        check(not ui.ok('query_window "%s"' % DIALOG).get('visible'), 'the dialog closed on OK')
        listed = bridge.ok('BP_LIST')
        check(listed['count'] == 1 and listed['breakpoints'][0]['addr'] == '$%04x' % labels['Inner'],
              'BP_LIST after the dialog %r' % listed)

        bridge.ok('POKE $%x 1' % GO)
        check(wait_for_stop(bridge, labels['Inner']), 'stopped at Inner')
        check(bridge.peek(COUNT) == b'\x01', 'stopped in the first pass: %r' % bridge.peek(COUNT))
        ui.wait_frames(6)
        frames = [i['label'] for i in ui.items('Call Stack') if i['label']]
        print('Call Stack: %r' % frames, flush=True)
        check(frames and frames[0].startswith('>') and frames[0].endswith('%04X (Inner)' % labels['Inner']),
              'the first frame is the current one at Inner: %r' % frames[:1])
        check(len(frames) >= 3 and all(f.startswith(' ') for f in frames[1:]), 'the callers follow: %r' % frames)

        # A watch typed into Watch 1 (given the focus by a click on its entry row): its first
        # letter begins the expression, the rest follows.
        ui.click('Watch 1', '##sel')
        ui.wait_frames(4)
        shown = shown_windows(ui)
        check(any(focused for name, focused in shown.items() if name.startswith('Watch 1')),
              'Watch 1 (or its table) has the focus: %r' % shown)
        xdotool(process.pid, 'type', '--delay', '30', 'db $0680')
        ui.wait_frames(4)
        xdotool(process.pid, 'key', 'Return')
        ui.wait_frames(6)
        check(len([i for i in ui.items('Watch 1') if i['label'] == '##sel']) == 2, 'Watch 1 has a watch and its entry row')

        for title, golden in (('Watch 1', 'debugger_watch.png'), ('Registers', 'debugger_registers.png'),
                              ('Call Stack', 'debugger_callstack.png'), ('Breakpoints', 'debugger_breakpoints.png')):
            if title != 'Watch 1':
                choose(ui, 'Debug', ['Window', title])
                ui.wait_frames(4)
            check_window_picture(ui, workdir, os.path.join(goldens, golden), title)

        bridge.ok('QUIT')
        check(process.wait(timeout=120) == 0, 'exit status after QUIT')
        ui.close()
        bridge.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    program, workdir, goldens, xex, lbl = sys.argv[1:6]
    try:
        run(program, workdir, goldens, xex, lbl)
    except (TestModeError, OSError, subprocess.TimeoutExpired, KeyError, ValueError) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
