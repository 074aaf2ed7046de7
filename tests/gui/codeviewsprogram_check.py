#!/usr/bin/python3
"""The debugger's code views of the emulator program in a real window: a source pane, the
disassembly pane and the History pane (python3 stdlib only; xdotool for keys and right clicks,
xclip for the clipboard).

    codeviewsprogram_check.py PROGRAM WORKDIR GOLDENDIR SOURCEDIR

Builds SOURCEDIR/codeviews.c with cc65, ca65 and ld65 into an executable with cc65's debug file
(the C file's lines, as a compiler writes them), runs PROGRAM --test-mode --bridge in the current
X display (the caller has pointed XDG_CONFIG_HOME at a settings folder of its own, with CPU
history on), boots the executable and loads its debug file through the bridge. Debug > Enable
Debugger opens the debugger; a breakpoint stops the program at main. Debug > Open Source File...
(its dialog a stand-in zenity that chooses the C file) opens the file's source pane; Debug >
Source File List... lists the file, and choosing it shows the same pane. With the pane focused, F10 steps over
line 11 (six instructions) to line 12, and F11 steps into the call on line 12, to the function
placed at $3800: the disassembly pane follows the PC there. "Toggle Breakpoint" from the
disassembly pane's context menu sets a breakpoint on a line; "Go to Disassembly" from the
source pane's moves the disassembly to line 12's code; "Copy Visible to Clipboard" from the
History pane's puts its lines on the clipboard, read back with xclip. The source and disassembly
panes are compared with codeviews_source.png and codeviews_disassembly.png in GOLDENDIR. Exits 0
when every check held; prints what failed otherwise. QV_GUI_UPDATE_GOLDENS=1 writes the pictures
instead of comparing them.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import TestModeClient, TestModeError, start_program  # noqa: E402
from testmodeclient import stand_in_zenity, wait_for_socket, xdotool  # noqa: E402
from bridgeclient import BridgeClient, read_labels, read_token_file, token_file_path  # noqa: E402
from bridgedebug_check import wait_for_stop  # noqa: E402
import debuggerpanes_check  # noqa: E402
from debuggerpanes_check import check, check_window_picture, choose, shown_windows, wait_for_byte  # noqa: E402

GO, MARK = 0x0681, 0x0682
# One list for the checks made here and in the pictures' comparison.
failures = debuggerpanes_check.failures


def build(source, workdir):
    """The executable, its debug file and its labels, built in workdir from the C file there (its
    full path is the one the debug file names)."""
    for name in ('codeviews.c', 'codeviews_start.s', 'codeviews.cfg'):
        shutil.copy(os.path.join(source, name), workdir)
    c = os.path.join(workdir, 'codeviews.c')
    for command in (['cc65', '-g', '-O', '-t', 'none', c, '-o', 'codeviews.s'],
                    ['ca65', '-g', 'codeviews.s', '-o', 'codeviews.o'],
                    ['ca65', '-g', 'codeviews_start.s', '-o', 'start.o'],
                    ['ld65', '-C', 'codeviews.cfg', '--dbgfile', 'codeviews.dbg', '-Ln', 'codeviews.lbl', '-o',
                     'codeviews.xex', 'start.o', 'codeviews.o']):
        subprocess.run(command, cwd=workdir, check=True, capture_output=True)
    return (c, os.path.join(workdir, 'codeviews.xex'), os.path.join(workdir, 'codeviews.dbg'),
            read_labels(os.path.join(workdir, 'codeviews.lbl')))


def window_starting(ui, prefix):
    return next((w for w in ui.state()['windows'] if w['name'].startswith(prefix)), None)


def lines_of(ui, window):
    """The labels of the selectable lines the last frame drew in the window (and its children),
    without the blanks in front."""
    return [i['label'].lstrip() for i in ui.items(window) if i['label'] and i['type'] == 'button']


def line_at(ui, window, address):
    """The item of the window's line that starts with the address."""
    return next((i for i in ui.items(window) if i['label'].lstrip().startswith('%04X:' % address)), None)


def right_click(ui, pid, item):
    """A right click just inside the item's left end (its line may be wider than its pane)."""
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    xdotool(pid, 'mousemove', '--window', ids[0], str(item['x'] + 8), str(item['y'] + item['h'] // 2))
    time.sleep(0.3)
    ui.wait_frames(3)
    xdotool(pid, 'click', '3')
    time.sleep(0.3)
    ui.wait_frames(4)


def menu_item(ui, label):
    """Clicks the item of an open context menu."""
    items = ui.items()
    item = next((i for i in items if i['label'] == label and '##Popup' in i['window']), None)
    check(item is not None, 'the context menu offers %s: %r' % (label, [i for i in items if '##Popup' in i['window']]))
    if item:
        ui.click(item['window'], label)
        ui.wait_frames(6)


def press(ui, pid, key):
    xdotool(pid, 'key', '--clearmodifiers', key)
    time.sleep(0.3)
    ui.wait_frames(6)


def clipboard():
    return subprocess.run(['xclip', '-o', '-selection', 'clipboard'], capture_output=True, text=True).stdout


def run(program, workdir, goldens, source):
    c, xex, dbg, labels = build(source, workdir)
    main, away = labels['_main'], labels['_away']
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    # The file dialog chooses the C file.
    stand_in_zenity(workdir, c, env)
    process = start_program(program, workdir, ['--bridge=unix:' + os.path.join(workdir, 'b.sock')], env=env)
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        ui = TestModeClient(wait_for_socket(process))
        bridge = BridgeClient(listen)
        bridge.hello(token)
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)
        # An empty clipboard first; xclip stays to serve it, away from the caller's output.
        subprocess.run(['xclip', '-selection', 'clipboard'], input='', text=True, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        bridge.ok('BOOT ' + xex)
        check(wait_for_byte(bridge, MARK, 0xA5), 'the executable marked $%04x' % MARK)
        bridge.ok('SYM_LOAD ' + dbg)
        choose(ui, 'Debug', ['Enable Debugger'])
        ui.wait_frames(6)
        bridge.ok('BP_SET $%04x' % main)
        bridge.ok('POKE $%x 1' % GO)
        check(wait_for_stop(bridge, main), 'stopped at main')
        bridge.ok('BP_CLEAR_ALL')
        ui.wait_frames(6)

        # Debug > Open Source File... opens the file the dialog chose in a source pane.
        choose(ui, 'Debug', ['Open Source File...'])
        pane = None
        for _ in range(120):
            ui.wait_frames(2)
            pane = window_starting(ui, 'codeviews.c###src_')
            if pane:
                break
        check(pane is not None, 'Open Source File... opened the chosen file')
        if pane is None:
            return
        title = pane['name']

        # The source file list names the C file as the debug file does (in the host's form);
        # choosing it shows the same pane with the focus.
        choose(ui, 'Debug', ['Source File List...'])
        try:
            ui.wait_for_item('Source Files', c, frames=120)
        except TestModeError:
            check(False, 'the list names %s: %r' % (c, [i['label'] for i in ui.items('Source Files')]))
            return
        ui.click('Source Files', c)
        ui.wait_frames(8)
        panes = [w for w in ui.state()['windows']
                 if w['name'].startswith('codeviews.c###src_') and '/' not in w['name']]
        check(len(panes) == 1 and panes[0]['name'] == title and panes[0]['focused'],
              'the list showed the same pane with the focus: %r' % panes)
        check(not ui.ok('query_window "Source Files"').get('visible'), 'the list closed on the choice')
        text = lines_of(ui, title)
        check(text[:1] == ['/* The code views\' window check: a loop of several statements on one line that calls a '
                           'function'], 'the pane lists the file from its first line: %r' % text[:2])
        disassembly = lines_of(ui, 'Disassembly')
        check(any(l.startswith('%04X:' % main) for l in disassembly),
              'the disassembly lists main: %r' % disassembly[:3])
        check(not any(l.startswith('%04X:' % away) for l in disassembly), 'the disassembly is not at away yet')

        # A click on a line without code gives the pane the keys (and sets no breakpoint).
        ui.click(title, text[0])
        ui.wait_frames(4)
        check(bridge.ok('BP_LIST')['count'] == 0, 'a click on a comment sets no breakpoint')
        press(ui, process.pid, 'F10')
        # Line 11 is main's first six instructions (16 bytes).
        line12 = main + 16
        check(wait_for_stop(bridge, line12), 'F10 in the source pane stepped line 11 as one: PC $%04x'
              % int(bridge.ok('REGS')['PC'][1:], 16))
        press(ui, process.pid, 'F11')
        check(wait_for_stop(bridge, away), 'F11 stepped into away')
        ui.wait_frames(6)
        disassembly = lines_of(ui, 'Disassembly')
        check(any(l.startswith('%04X:' % away) for l in disassembly), 'the disassembly followed the PC to away: %r'
              % disassembly[:3])
        check_window_picture(ui, workdir, os.path.join(goldens, 'codeviews_source.png'), title)

        # The disassembly's context menu: a breakpoint on away's last line (its return).
        ret = line_at(ui, 'Disassembly', away + 8)
        check(ret is not None, 'the disassembly lists away\'s return')
        if ret:
            right_click(ui, process.pid, ret)
            menu_item(ui, 'Toggle Breakpoint')
            listed = bridge.ok('BP_LIST')
            check(listed['count'] == 1 and listed['breakpoints'][0]['addr'] == '$%04x' % (away + 8),
                  'Toggle Breakpoint set one on $%04x: %r' % (away + 8, listed))
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)
        ui.wait_frames(4)
        check_window_picture(ui, workdir, os.path.join(goldens, 'codeviews_disassembly.png'), 'Disassembly',
                             ui.find_item('Disassembly', 'Disassembly address'))

        # The source pane's context menu: line 12's code in the disassembly, which takes the focus.
        call = next((i for i in ui.items(title) if i['label'] == '        away();'), None)
        check(call is not None, 'the source pane shows line 12')
        if call:
            right_click(ui, process.pid, call)
            menu_item(ui, 'Go to Disassembly')
            shown = shown_windows(ui)
            check(shown.get('Disassembly') is True, 'Go to Disassembly focused the pane: %r' % shown)
            disassembly = lines_of(ui, 'Disassembly')
            check(any(l.startswith('%04X:' % line12) for l in disassembly) and
                  not any(l.startswith('%04X:' % away) for l in disassembly),
                  'the disassembly moved to line 12\'s code: %r' % disassembly[:3])

        # The History pane's context menu: its visible lines on the clipboard, the NEXT line last.
        choose(ui, 'Debug', ['Window', 'History'])
        ui.wait_frames(6)
        history = next((i for i in ui.items('History') if i['type'] == 'button' and i['label'].startswith('NEXT')),
                       None)
        check(history is not None, 'the History pane shows the NEXT line')
        if history:
            right_click(ui, process.pid, history)
            menu_item(ui, 'Copy Visible to Clipboard')
            copied = ''
            for _ in range(20):
                copied = clipboard()
                if copied:
                    break
                time.sleep(0.25)
            lines = copied.splitlines()
            print('History copied: %r' % lines[-4:], flush=True)
            check(len(lines) >= 3 and all(l.startswith('  ') for l in lines), 'each copied line indented: %r'
                  % lines[-4:])
            check(lines and 'NEXT' in lines[-1] and ('%04X:' % away) in lines[-1],
                  'the last copied line is the NEXT line at away: %r' % lines[-1:])
            check(any(('%04X:' % line12) in l and 'JSR' in l for l in lines[-4:]),
                  'the call comes just before it: %r' % lines[-4:])

        bridge.ok('QUIT')
        check(process.wait(timeout=120) == 0, 'exit status after QUIT')
        ui.close()
        bridge.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    program, workdir, goldens, source = sys.argv[1:5]
    try:
        run(program, workdir, goldens, source)
    except (TestModeError, OSError, subprocess.SubprocessError, KeyError, ValueError) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
