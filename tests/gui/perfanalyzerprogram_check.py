#!/usr/bin/python3
"""The performance analyzer of the emulator program in a real window (python3 stdlib only).

    perfanalyzerprogram_check.py PROGRAM WORKDIR

Runs PROGRAM --test-mode in the current X display (the caller has pointed XDG_CONFIG_HOME at a
settings folder of its own). Debug > Performance Analyzer... opens the analyzer with the debugger
closed; its "Start" button records a trace of the running machine, "Stop" pauses the machine and
shows the capture, titled "Captured Trace 1", on the timeline with its rows and the CPU History
tab. On that capture, measured in screenshots: the ruler's tick spacing after Zoom In and Zoom
Out (10^0.2 a step around the middle), a drag in Move mode panning the ticks and stopping at
time 0, and a drag in Select mode shading exactly the dragged columns; the CPU Profile tab's
"Copy As CSV" (read back from the clipboard with xclip) profiles that selection, and a
selection of no width the trace from there to its end. Then "Start Native Trace" without CPU
history gives a capture whose CPU History tab offers "Enable CPU Instruction History and Start
Trace"; the button, with Trace Video on, records a capture with one row more (the video row)
and instructions again. Last, a trace of a tape boot (tests/media/tape/cas_files.py's
boot.cas): a right click on a tape span of the tape rows, and on no other row, opens "Go To Tape
Editor...", which opens the tape editor's window.
A screenshot of the window is left in WORKDIR/perfanalyzer.png. Exits 0 when every check held;
prints what failed otherwise.
"""
import csv
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, quote, start_program, wait_for_socket,  # noqa: E402
                            xdotool)

WINDOW = 'Performance Analyzer'
TAPE_PLAY = (0xA0, 0xFF, 0xC0)  # the colour of a tape row's playing span
check = Checks()
failures = check.failures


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


class Shot:
    """A screenshot of the program's window as RGB bytes (ImageMagick decodes it)."""

    def __init__(self, path):
        size = subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True,
                              check=True).stdout.split()
        self.w, self.h = int(size[0]), int(size[1])
        self.data = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True,
                                   check=True).stdout

    def px(self, x, y):
        i = (int(y) * self.w + int(x)) * 3
        return tuple(self.data[i:i + 3])


def take_shot(ui, workdir, name):
    path = os.path.join(workdir, name + '.bmp')
    ui.ok('screenshot "%s"' % path)
    ui.wait_frames(2)
    if not wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10):
        raise TestModeError('no screenshot ' + path)
    time.sleep(0.2)
    return Shot(path)


def grey_mark(pixel, background, contrast=25):
    """A grey pixel that stands out from the background (a ruler tick or its base line)."""
    return max(pixel) - min(pixel) <= 12 and abs(sum(pixel) - sum(background)) > 3 * contrast


def ruler_ticks(shot, events):
    """The x of the ruler's ticks above the event area, from the row 4 pixels above the ruler's
    base line (where both long and short ticks are, and no labels)."""
    x0, x1 = events['x'] + 1, events['x'] + events['w'] - 1
    best, base = 0, None
    for y in range(events['y'] - 40, events['y']):
        background = shot.px(events['x'] - 20, y)
        count = sum(1 for x in range(x0, x1) if grey_mark(shot.px(x, y), background))
        if count > best:
            best, base = count, y
    if base is None or best < 0.8 * (x1 - x0):
        return []
    y = base - 4
    background = shot.px(events['x'] - 20, y)
    ticks, run = [], []
    for x in range(x0, x1 + 1):
        if x < x1 and grey_mark(shot.px(x, y), background, 10):
            run.append(x)
        elif run:
            ticks.append(sum(run) / len(run))
            run = []
    return ticks


def tick_spacing(ticks):
    gaps = sorted(b - a for a, b in zip(ticks, ticks[1:]))
    return gaps[len(gaps) // 2] if gaps else 0


def tick_phase(ticks, left, spacing):
    """Where the ticks sit relative to the event area's left edge, in 0 ... spacing."""
    phases = sorted((t - left) % spacing for t in ticks)
    return phases[len(phases) // 2] if phases else -1


def near_phase(phase, want, spacing, slack=2.0):
    d = abs(phase - want) % spacing
    return min(d, spacing - d) <= slack


def separator_ys(shot, events):
    """The y of the timeline rows' separator lines (60, 60, 60, smoothed over two pixel rows)
    down the event area's right end; bars are coloured and the frames' shading is lighter."""
    x = events['x'] + events['w'] - 6
    ys, last = [], -10
    for y in range(events['y'], events['y'] + events['h']):
        pixel = shot.px(x, y)
        if max(pixel) - min(pixel) <= 12 and max(pixel) <= 150:
            if y > last + 1:
                ys.append(y)
            last = y
    return ys


def separator_rows(shot, events):
    return len(separator_ys(shot, events))


def drag(process, wid, button, x0, y0, x1, y1, ui):
    xdotool(process.pid, 'mousemove', '--window', wid, str(x0), str(y0))
    ui.wait_frames(3)
    xdotool(process.pid, 'mousedown', str(button))
    ui.wait_frames(3)
    xdotool(process.pid, 'mousemove', '--window', wid, str(x1), str(y1))
    ui.wait_frames(3)
    xdotool(process.pid, 'mouseup', str(button))
    ui.wait_frames(3)


def click_at(process, wid, button, x, y, ui):
    """A click held for a few frames, as a hand makes it."""
    xdotool(process.pid, 'mousemove', '--window', wid, str(x), str(y))
    ui.wait_frames(3)
    xdotool(process.pid, 'mousedown', str(button))
    ui.wait_frames(3)
    xdotool(process.pid, 'mouseup', str(button))
    ui.wait_frames(4)


def park_mouse(process, wid, ui):
    """Away from the timeline, so that no tooltip covers it."""
    xdotool(process.pid, 'mousemove', '--window', wid, '5', '5')
    ui.wait_frames(3)


def menu_item(ui, menu, item):
    """Opens the analyzer's menu and chooses the item."""
    ui.click(WINDOW, menu)
    ui.wait_frames(3)
    ui.wait_for_item('##Menu', item)
    ui.click('##Menu', item)
    ui.wait_frames(3)


def record(ui, start, frames, what):
    """Starts a trace with start(), lets it run that many frames and stops it."""
    start()
    ui.wait_frames(6)
    check(ui.find_item(WINDOW, 'Stop') is not None, what + ' runs')
    ui.wait_frames(frames)
    ui.click(WINDOW, 'Stop')
    ui.wait_frames(6)
    check(ui.find_item(WINDOW, 'Start') is not None, 'Stop ends ' + what)


def child_window(ui, name):
    return window_named(ui, '/' + name + '_')


def copy_profile_csv(ui, process, wid):
    """The CPU Profile table through its "Copy As CSV" item, read from the clipboard: the rows
    as dictionaries, or None."""
    table = child_window(ui, '##TVPanels') and window_named(ui, '/##CPUProfile_')
    if not table:
        check(False, 'the CPU Profile table is shown')
        return None
    subprocess.run(['xclip', '-selection', 'clipboard', '-i', '/dev/null'], check=False)
    ui.wait_frames(2)
    click_at(process, wid, 3, table['x'] + table['w'] // 2, table['y'] + table['h'] // 2, ui)
    item = next((i for i in ui.items('##Popup') if i['label'] == 'Copy As CSV'), None)
    if not item:
        check(False, 'the profile table offers Copy As CSV')
        return None
    ui.click(item['window'], 'Copy As CSV')
    ui.wait_frames(4)
    text = subprocess.run(['xclip', '-selection', 'clipboard', '-o'], capture_output=True, timeout=10).stdout
    text = text.decode('utf-8', 'replace')
    lines = text.split('\r\n')
    check(len(lines) > 2 and lines[-1] == '' and '\n' not in ''.join(lines), 'the CSV lines end in CR LF')
    rows = list(csv.reader(lines[:-1]))
    header = ['Thread', 'Address', 'Calls', 'Clocks', 'Insns', 'Clocks%', 'Insns%', 'CPUClocks', 'CPUClocks%',
              'DMA%']
    check(rows and rows[0] == header, 'the CSV header: %r' % (rows[0] if rows else None))
    records = [dict(zip(header, r)) for r in rows[1:]]
    check(records and all(r['Thread'] in ('Main', 'Interrupt', 'IRQ', 'VBI', 'DLI') for r in records),
          'every CSV row names its thread')
    share = sum(float(r['Clocks%'].rstrip('%')) for r in records)
    check(abs(share - 100) < 0.01 * len(records) + 0.5, 'the clock shares add up to 100%% (%.2f)' % share)
    return records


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

        if events:
            view_checks(ui, process, workdir)
            tape_checks(ui, process, workdir)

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


def view_checks(ui, process, workdir):
    """Zoom, pan and selection on the first capture, measured in screenshots; the CPU Profile of
    a selection; a native trace; the enable button and a capture with the video row."""
    wid = window_id(process.pid)
    events = child_window(ui, '##TVEvents')
    left = events['x']
    park_mouse(process, wid, ui)
    shot = take_shot(ui, workdir, 'zoom0')
    ticks = ruler_ticks(shot, events)
    spacing = tick_spacing(ticks)
    check(abs(spacing - 100) < 1.5, 'ticks 100 pixels apart at 1 ms a pixel (%r)' % spacing)
    rows_first = separator_rows(shot, events)
    check(rows_first >= 2, 'the capture has rows (%d)' % rows_first)
    # Each button press is two steps of 10^0.2 (seconds a pixel after it); the tick interval
    # is 10^(decade + 2).
    steps = (('Zoom In', 10 ** -3.4, 0.01), ('Zoom Out', 10 ** -3, 0.1), ('Zoom Out', 10 ** -2.6, 0.1),
             ('Zoom In', 10 ** -3, 0.1))
    for button, seconds_per_pixel, interval in steps:
        ui.click(WINDOW, button)
        ui.wait_frames(3)
        ticks = ruler_ticks(take_shot(ui, workdir, 'zoom'), events)
        want = interval / seconds_per_pixel
        got = tick_spacing(ticks)
        check(abs(got - want) < 1.0, '%s: ticks %.2f pixels apart, not %.2f' % (button, want, got))
    # Back at the first zoom the view starts at 0 again: a tick on the left edge.
    check(near_phase(tick_phase(ticks, left, 100), 0, 100), 'zooming in and out again keeps the view')

    # Move mode: a drag of 150 pixels to the left pans 0.15 s, so the ticks move by half their
    # interval; one of 400 to the right stops at time 0.
    y = events['y'] + events['h'] // 2
    drag(process, wid, 1, left + 400, y, left + 250, y, ui)
    park_mouse(process, wid, ui)
    ticks = ruler_ticks(take_shot(ui, workdir, 'pan'), events)
    check(near_phase(tick_phase(ticks, left, 100), 50, 100), 'a drag pans the view (phase %.1f)'
          % tick_phase(ticks, left, 100))
    drag(process, wid, 1, left + 100, y, left + 500, y, ui)
    park_mouse(process, wid, ui)
    before = take_shot(ui, workdir, 'pan0')
    ticks = ruler_ticks(before, events)
    check(near_phase(tick_phase(ticks, left, 100), 0, 100), 'panning stops at time 0 (phase %.1f)'
          % tick_phase(ticks, left, 100))

    # Select mode: a drag shades the columns it covered, across the rows.
    ui.click(WINDOW, 'Select')
    ui.wait_frames(2)
    park_mouse(process, wid, ui)
    before = take_shot(ui, workdir, 'select0')
    xa, xb = left + 200, left + 350
    drag(process, wid, 1, xa, y, xb, y, ui)
    park_mouse(process, wid, ui)
    after = take_shot(ui, workdir, 'select1')
    header_y = events['y'] + 4
    changed = [x for x in range(left, left + events['w']) if before.px(x, header_y) != after.px(x, header_y)]
    check(changed and abs(changed[0] - xa) <= 2 and abs(changed[-1] - xb) <= 2,
          'the selection shades %d ... %d (%r ... %r)' % (xa, xb, changed[:1], changed[-1:]))

    # The CPU Profile of that selection, and of a selection of no width: to the trace's end.
    ui.click(WINDOW, 'CPU Profile')
    ui.wait_frames(4)
    check(ui.find_item(WINDOW, 'Refresh') is not None, 'the CPU Profile tab shows its controls')
    selected = copy_profile_csv(ui, process, wid)
    click_at(process, wid, 1, left + 2, y, ui)
    park_mouse(process, wid, ui)
    ui.wait_frames(3)
    rest = copy_profile_csv(ui, process, wid)
    if selected and rest:
        insns = sum(int(r['Insns']) for r in selected)
        total = sum(int(r['Insns']) for r in rest)
        check(insns > 1000, 'the selection holds instructions (%d)' % insns)
        check(total > 3 * insns, 'a selection of no width profiles to the end (%d, %d)' % (total, insns))
    ui.click(WINDOW, 'Move')
    ui.click(WINDOW, 'CPU History')
    ui.wait_frames(2)

    # A native trace without CPU history: its CPU History tab offers the button.
    menu_item(ui, 'Trace', 'CPU Instruction History')
    record(ui, lambda: menu_item(ui, 'Trace', 'Start Native Trace'), 30, 'the native trace')
    events = child_window(ui, '##TVEvents')
    check(events is not None and separator_rows(take_shot(ui, workdir, 'native'), events) >= 1,
          'the native capture has rows')
    button = 'Enable CPU Instruction History and Start Trace'
    check(ui.find_item(WINDOW, button) is not None, 'a capture without CPU history offers ' + button)

    # With Trace Video on, the button records a capture with the video row and instructions.
    menu_item(ui, 'Trace', 'Trace Video')
    if ui.find_item(WINDOW, button):
        record(ui, lambda: ui.click(WINDOW, button), 60, 'the trace the button started')
        events = child_window(ui, '##TVEvents')
        if events:
            park_mouse(process, wid, ui)
            rows = separator_rows(take_shot(ui, workdir, 'video'), events)
            check(rows == rows_first + 1, 'the video row is added (%d rows, first capture %d)' % (rows, rows_first))
            click_at(process, wid, 1, events['x'] + events['w'] // 2, events['y'] + 20, ui)
            check(len(history_rows(ui)) > 5, 'the capture lists instructions again')


def tape_checks(ui, process, workdir):
    """A trace of a tape boot: a right click on a tape row (its FSK and Turbo channels) opens
    "Go To Tape Editor...", which opens the tape editor's window; on any other row nothing."""
    wid = window_id(process.pid)
    fixtures = os.path.join(workdir, 'cas')
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'media', 'tape',
                    'cas_files.py'), 'make', fixtures], check=True, capture_output=True)
    record(ui, lambda: (ui.click(WINDOW, 'Start'), ui.wait_frames(6),
                        ui.ok('boot_image ' + os.path.join(fixtures, 'boot.cas'))), 150, 'the tape boot trace')
    events = child_window(ui, '##TVEvents')
    if not events:
        check(False, 'the tape boot is captured')
        return
    # The tape group comes last: the wheel scrolls the rows up to it (66 pixels a notch).
    xdotool(process.pid, 'mousemove', '--window', wid, str(events['x'] + 100), str(events['y'] + 20))
    ui.wait_frames(3)
    for _ in range(3):
        xdotool(process.pid, 'click', '5')
        ui.wait_frames(3)
    park_mouse(process, wid, ui)
    shot = take_shot(ui, workdir, 'tape')
    ys = separator_ys(shot, events)
    opening = []
    for i, y in enumerate(ys):
        # On the row's first bar of the tape's colour (the CPU's Main row has it too), where a
        # tape span is.
        bar = next((x for x in range(events['x'], events['x'] + events['w']) if shot.px(x, y - 11) == TAPE_PLAY),
                   events['x'] + 100)
        click_at(process, wid, 3, bar + 1, y - 11, ui)
        item = next((it for it in ui.items('##Popup') if it['label'] == 'Go To Tape Editor...'), None)
        if item:
            opening.append(i)
            if len(opening) == 1:
                ui.click(item['window'], item['label'])
                ui.wait_frames(4)
                check(ui.ok('query_window ' + quote('###TapeEditor'))['visible'],
                      'the menu item opens the tape editor')
                continue
        xdotool(process.pid, 'key', 'Escape')
        ui.wait_frames(3)
    # The tape group's rows are the last ones (the Turbo row may be cut off at the bottom).
    check(opening and len(opening) <= 2 and opening == list(range(opening[0], len(ys))),
          'the tape rows and no other open the tape menu (rows %r of %d)' % (opening, len(ys)))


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
