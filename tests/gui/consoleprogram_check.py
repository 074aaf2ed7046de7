#!/usr/bin/python3
"""The debugger console of the emulator program in a real window: a breakpoint typed into it stops
the machine (python3 stdlib only; xdotool types into the console's input line).

    consoleprogram_check.py PROGRAM WORKDIR EXECUTABLE.xex LABELS.lbl

Runs PROGRAM --test-mode --bridge in the current X display (the caller has pointed
XDG_CONFIG_HOME at a settings folder of its own) and boots EXECUTABLE through the bridge (it
marks $0682, waits for $0681, then counts at $0680 in a loop calling Outer). Debug > Enable
Debugger opens the debugger, Debug > Break stops the machine, Alt+6 pressed in the Console pane's
input line shows the History pane (and types nothing there), and "bp $<Loop>" and "g" are typed
into that input line. The bridge's BP_LIST then shows the breakpoint at Loop, the
machine runs on (the count untouched), and once the client writes $0681 it stops at Loop, where
the CPU stays. Exits 0 when every check held; prints what failed otherwise.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, start_program, wait_for_socket, xdotool)  # noqa: E402
from bridgeclient import BridgeClient, read_labels, read_token_file, token_file_path  # noqa: E402

COUNT, GO, MARK = 0x0680, 0x0681, 0x0682
check = Checks()
failures = check.failures


def choose(ui, title, label):
    ui.wait_for_item('##MainMenuBar', title)
    ui.click('##MainMenuBar', title)
    ui.wait_frames(4)
    ui.wait_for_item('##Menu', label)
    ui.click('##Menu', label)
    ui.wait_frames(6)


def wait_until(condition, seconds=60.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def stopped_at(bridge, address):
    """The CPU stands at the address with its cycle counter still."""
    regs = bridge.ok('REGS')
    if int(regs['PC'][1:], 16) != address:
        return False
    time.sleep(0.2)
    again = bridge.ok('REGS')
    return again['PC'] == regs['PC'] and again['cycles'] == regs['cycles']


def type_line(ui, pid, line):
    """Types the line into the console's input and presses Return."""
    ui.wait_for_item('Console', '##input')
    ui.click('Console', '##input')
    ui.wait_frames(3)
    xdotool(pid, 'type', '--delay', '30', line)
    # The X server may hand the last keys over some frames later on a busy machine.
    time.sleep(0.5)
    ui.wait_frames(4)
    xdotool(pid, 'key', 'Return')
    time.sleep(0.3)
    ui.wait_frames(6)


def run(program, workdir, xex, labels):
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    spec = 'unix:' + os.path.join(workdir, 'b.sock')
    process = start_program(program, workdir, ['--bridge=' + spec], env=env)
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        ui = TestModeClient(wait_for_socket(process))
        bridge = BridgeClient(listen)
        bridge.hello(token)

        bridge.ok('BOOT ' + xex)
        check(wait_until(lambda: bridge.peek(MARK) == b'\xa5'), 'the executable marked $%04x' % MARK)

        choose(ui, 'Debug', 'Enable Debugger')
        choose(ui, 'Debug', 'Break')
        check(wait_until(lambda: not ui.state()['sim']['running'], 20), 'Debug > Break stopped the machine')

        # A pane's shortcut pressed in the console's input line opens the pane and types nothing:
        # a "6" left in the line would spoil the breakpoint typed next.
        ui.wait_for_item('Console', '##input')
        ui.click('Console', '##input')
        ui.wait_frames(3)
        xdotool(process.pid, 'key', 'alt+6')
        time.sleep(0.3)
        ui.wait_frames(6)
        check(ui.ok('query_window History')['visible'], 'Alt+6 did not show the History pane')

        loop = labels['Loop']
        type_line(ui, process.pid, 'bp $%04x' % loop)
        listed = bridge.ok('BP_LIST')
        check(listed['count'] == 1 and listed['breakpoints'][0]['addr'] == '$%04x' % loop,
              'BP_LIST after the typed bp: %r' % listed)

        type_line(ui, process.pid, 'g')
        check(wait_until(lambda: ui.state()['sim']['running'], 20), 'g did not run the machine')
        time.sleep(0.5)
        check(bridge.peek(COUNT) == b'\x00', 'the loop ran before it was let go')

        bridge.ok('POKE $%x 1' % GO)
        check(wait_until(lambda: stopped_at(bridge, loop), 30), 'the typed breakpoint stopped the machine at Loop')
        check(not ui.state()['sim']['running'], 'the machine runs on after the breakpoint')
        check(bridge.peek(COUNT) == b'\x00', 'stopped before the first count: %r' % bridge.peek(COUNT))

        bridge.ok('QUIT')
        check(process.wait(timeout=120) == 0, 'exit status after QUIT')
        ui.close()
        bridge.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    program, workdir, xex, lbl = sys.argv[1:5]
    try:
        run(program, workdir, xex, read_labels(lbl))
    except (TestModeError, OSError, subprocess.TimeoutExpired) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
