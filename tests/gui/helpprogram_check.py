#!/usr/bin/python3
"""The help window of the emulator program in a real window, driven through its test-mode server
(python3 stdlib only; xdotool types into the find box and presses Escape).

    helpprogram_check.py PROGRAM WORKDIR GOLDENDIR

Runs PROGRAM --test-mode in the current X display (the caller has pointed XDG_CONFIG_HOME at a
settings folder of its own), once in the light theme and once in the dark one (GTK_THEME).
Help > Contents opens "Help — Contents" at 960 x 720 on "index"; three contents entries are
clicked and Back three times returns through them to the start, Back then does nothing, Forward
goes one ahead, Home drops the forward entries, a link opens its topic, a topic-contents entry
scrolls without a history entry; the find text "client" matches three paragraphs
of the bridge's topic, which Next visits in order and then wraps to the first; Escape closes the
window only while it has the focus, and reopening it shows the same topic. The topic pane of
"Using This Help" (every kind of block) is cut from a screenshot in each theme and compared with
help_topic_light.png and help_topic_dark.png in GOLDENDIR (ImageMagick; QV_GUI_UPDATE_GOLDENS=1
writes them). Exits 0 when every check held; prints what failed otherwise.
"""
import os
import subprocess
import time
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, compare_with_golden, start_program,  # noqa: E402
                            wait_for_socket, xdotool)

WINDOW = 'Help \u2014 Contents'
check = Checks()
failures = check.failures


def content_items(ui):
    return [i for i in ui.items('##content') if i['label']]


def fingerprint(ui):
    """What identifies the topic shown: the labels of the links in the topic pane."""
    return tuple(i['label'] for i in content_items(ui))


def probe_y(ui, label):
    item = next((i for i in content_items(ui) if i['label'] == label), None)
    return None if item is None else item['y']


def click(ui, label, frames=6):
    ui.wait_for_item(WINDOW, label)
    ui.click(WINDOW, label)
    ui.wait_frames(frames)


def open_help(ui):
    ui.wait_for_item('##MainMenuBar', 'Help')
    ui.click('##MainMenuBar', 'Help')
    ui.wait_frames(4)
    ui.wait_for_item('##Menu', 'Contents')
    ui.click('##Menu', 'Contents')
    ui.wait_frames(6)
    ui.wait_for_item(WINDOW, 'Home')


def check_picture(ui, workdir, golden):
    """The visible part of the topic pane against the golden picture."""
    shot = os.path.join(workdir, 'shot.bmp')
    if os.path.exists(shot):
        os.remove(shot)
    split = next(i for i in ui.items(WINDOW) if i['label'] == '##split')
    window = ui.ok('query_window "%s"' % WINDOW)
    ui.ok('screenshot "%s"' % shot)
    ui.wait_frames(3)
    if not os.path.exists(shot):
        check(False, 'no frame saved for ' + golden)
        return
    x = split['x'] + split['w']
    y = split['y']
    w = window['x'] + window['w'] - x
    h = min(split['h'], 720 - y)
    cut = os.path.join(workdir, os.path.basename(golden))
    subprocess.run(['convert', shot, '-crop', '%dx%d+%d+%d' % (w, h, x, y), '+repage', cut], check=True)
    difference = compare_with_golden(cut, golden)
    check(difference is None, difference)


def navigate(ui):
    window = ui.ok('query_window "%s"' % WINDOW)
    check(window.get('visible') and (window['w'], window['h']) == (960, 720), 'first size %r' % window)
    start = fingerprint(ui)
    check('The first start' in ''.join(start), 'the first topic is not index: %r' % (start,))
    click(ui, '\u25c0##back')
    check(fingerprint(ui) == start, 'Back did something right after opening')

    seen = [start]
    for entry in ('The First Start', 'Running Software', 'The Menus'):
        click(ui, entry)
        seen.append(fingerprint(ui))
    check(len(set(seen)) == 4, 'the four topics look alike: %r' % (seen,))
    for expected in reversed(seen[:-1]):
        click(ui, '\u25c0##back')
        check(fingerprint(ui) == expected, 'Back shows %r, not %r' % (fingerprint(ui), expected))
    click(ui, '\u25c0##back')
    check(fingerprint(ui) == start, 'Back went past the first entry')
    click(ui, '\u25b6##fwd')
    check(fingerprint(ui) == seen[1], 'Forward shows %r' % (fingerprint(ui),))
    click(ui, 'Home')
    check(fingerprint(ui) == start, 'Home shows %r' % (fingerprint(ui),))
    click(ui, '\u25b6##fwd')
    check(fingerprint(ui) == start, 'Forward after Home: the forward entries were kept')
    # A link in a topic: index's "The first start".
    ui.click(WINDOW + '/##content', 'first ')
    ui.wait_frames(6)
    check(fingerprint(ui) == seen[1], 'the link opened %r' % (fingerprint(ui),))


def find(ui, pid):
    before = fingerprint(ui)
    click(ui, 'The Bridge Server', 8)
    bridge = fingerprint(ui)
    probe = '\u2022 Starting it'
    top = probe_y(ui, probe)
    check(top is not None, 'no topic contents in the bridge topic')
    # A topic-contents entry scrolls within the topic and adds no history entry: Back leaves it.
    ui.click(WINDOW + '/##content', '\u2022 The protocol')
    ui.wait_frames(6)
    check(probe_y(ui, probe) != top, 'the topic contents entry did not scroll')
    click(ui, '\u25c0##back')
    check(fingerprint(ui) == before, 'Back after a topic-contents entry shows %r' % (fingerprint(ui),))
    click(ui, '\u25b6##fwd', 8)
    check(fingerprint(ui) == bridge, 'Forward to the bridge topic shows %r' % (fingerprint(ui),))
    ui.click(WINDOW, '##find')
    ui.wait_frames(3)
    xdotool(pid, 'type', '--delay', '30', 'client')
    # The X server may hand the last keys to the program some frames later on a busy machine; a
    # key arriving after the first Next would change the find text and start the matches again.
    time.sleep(0.5)
    ui.wait_frames(4)
    positions = []
    for _ in range(4):
        click(ui, 'Next', 6)
        positions.append(probe_y(ui, probe))
    print('Next: the probe at %r' % positions, flush=True)
    # The later matches sit near the topic's end: with a tall enough window they scroll to the
    # same (the last) position, so only the first step is sure to move the text.
    check(None not in positions[:3] and positions[1] != positions[0] and positions[2] <= positions[1],
          'Next steps down through the matches: %r' % positions)
    # The same scroll target again, give or take the rounding of a scroll position to a pixel.
    check(positions[3] is not None and abs(positions[3] - positions[0]) <= 2,
          'Next wrapped to the first match: %r' % positions)


def escape(ui, pid):
    ui.click(WINDOW, 'Home')
    ui.wait_frames(4)
    home = fingerprint(ui)
    # The focus on another window (About takes it as it appears): Escape leaves the help open.
    ui.ok('open_dialog About')
    ui.wait_frames(6)
    focused = [w['name'] for w in ui.state()['windows'] if w.get('focused')]
    check(focused and not focused[0].startswith(WINDOW), 'the focus stayed on %r' % focused)
    xdotool(pid, 'key', 'Escape')
    ui.wait_frames(4)
    check(ui.ok('query_window "%s"' % WINDOW).get('visible'), 'Escape closed the window without its focus')
    ui.ok('close_dialog About')
    ui.wait_frames(4)
    ui.click(WINDOW, 'Home')
    ui.wait_frames(4)
    xdotool(pid, 'key', 'Escape')
    ui.wait_frames(4)
    check(not ui.ok('query_window "%s"' % WINDOW).get('visible'), 'Escape left the focused window open')
    open_help(ui)
    check(fingerprint(ui) == home, 'reopened on %r' % (fingerprint(ui),))


def run(program, workdir, goldens, theme):
    env = dict(os.environ)
    env.pop('GTK_THEME', None)
    if theme == 'dark':
        env['GTK_THEME'] = 'Adwaita:dark'
    process = start_program(program, workdir, env=env, log_name='program-%s.log' % theme)
    try:
        ui = TestModeClient(wait_for_socket(process))
        open_help(ui)
        if theme == 'light':
            navigate(ui)
            find(ui, process.pid)
            escape(ui, process.pid)
        click(ui, 'Using This Help', 10)
        check_picture(ui, workdir, os.path.join(goldens, 'help_topic_%s.png' % theme))
        ui.close()
    finally:
        process.kill()
        process.wait()


def main():
    program, workdir, goldens = sys.argv[1:4]
    for theme in ('light', 'dark'):
        try:
            run(program, workdir, goldens, theme)
        except (TestModeError, OSError, subprocess.SubprocessError, StopIteration) as e:
            check(False, '%s theme stopped: %s' % (theme, e))
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
