#!/usr/bin/python3
"""The performance analyzer of the emulator program in a real window (python3 stdlib only).

    perfanalyzerprogram_check.py PROGRAM WORKDIR

Runs PROGRAM --test-mode in the current X display (the caller has pointed XDG_CONFIG_HOME at a
settings folder of its own). Debug > Performance Analyzer... opens the analyzer with the debugger
closed; its "Start" button records a trace of the running machine, "Stop" pauses the machine and
shows the capture, titled "Captured Trace 1", on the timeline with its rows and the CPU History
tab. A screenshot of the window is left in WORKDIR/perfanalyzer.png. Exits 0 when every check
held; prints what failed otherwise.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import TestModeClient, TestModeError, start_program, wait_for_socket, xdotool  # noqa: E402

WINDOW = 'Performance Analyzer'
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def wait_until(condition, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def window_named(ui, text):
    return next((w for w in ui.state()['windows'] if text in w['name']), None)


def window_id(pid):
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    if not ids:
        raise TestModeError('no window of process %d' % pid)
    return ids[0]


def history_rows(ui):
    """The CPU History's rows: selectables labelled "<cycle>##<row>"."""
    return [i for i in ui.items(WINDOW) if re.fullmatch(r'\d+##\d+', i['label'])]


def run(program, workdir):
    process = start_program(program, workdir)
    try:
        ui = TestModeClient(wait_for_socket(process))
        ui.wait_for_item('##MainMenuBar', 'Debug')
        ui.click('##MainMenuBar', 'Debug')
        ui.wait_frames(4)
        ui.wait_for_item('##Menu', 'Performance Analyzer...')
        ui.click('##Menu', 'Performance Analyzer...')
        ui.wait_frames(6)

        ui.wait_for_item(WINDOW, 'Start')
        check(window_named(ui, 'Performance Analyzer###PerfAnalyzer') is not None, 'the analyzer window is shown')
        check(window_named(ui, '/##TVEvents') is None, 'a timeline is drawn before any trace')
        check(wait_until(lambda: ui.state()['sim']['running']), 'the machine runs')

        ui.click(WINDOW, 'Start')
        ui.wait_for_item(WINDOW, 'Stop')
        ui.wait_frames(90)
        ui.click(WINDOW, 'Stop')
        ui.wait_frames(6)
        check(not ui.state()['sim']['running'], 'Stop paused the machine')
        check(ui.find_item(WINDOW, 'Start') is not None, 'the Start button is back')
        events = window_named(ui, '/##TVEvents')
        check(events is not None, 'the timeline shows the capture')
        check(not history_rows(ui), 'instructions are listed before the cursor is set')

        # A click on the timeline sets the cursor: the CPU History lists the instructions there.
        if events:
            xdotool(process.pid, 'mousemove', '--window', window_id(process.pid),
                    str(events['x'] + events['w'] // 3), str(events['y'] + 20))
            time.sleep(0.3)
            ui.wait_frames(4)
            xdotool(process.pid, 'click', '1')
            time.sleep(0.3)
            ui.wait_frames(8)
            check(len(history_rows(ui)) > 5, 'the CPU History lists instructions after a click on the timeline')

        shot = os.path.join(workdir, 'shot.bmp')
        ui.ok('screenshot "%s"' % shot)
        ui.wait_frames(2)
        check(os.path.exists(shot), 'a screenshot was saved')
        pane = window_named(ui, '###PerfAnalyzer')
        if os.path.exists(shot) and pane:
            x, y, w, h = (int(pane[k]) for k in ('x', 'y', 'w', 'h'))
            subprocess.run(['convert', shot, '-crop', '%dx%d+%d+%d' % (w, h, x, y), '+repage',
                            os.path.join(workdir, 'perfanalyzer.png')], check=False)
        ui.close()
    finally:
        process.kill()
        process.wait()


def main():
    program, workdir = sys.argv[1:3]
    try:
        run(program, workdir)
    except (TestModeError, OSError, subprocess.TimeoutExpired) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
