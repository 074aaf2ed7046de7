#!/usr/bin/python3
"""Emotes between two programs playing online against our own lobby (python3 stdlib only; xdotool
presses the keys).

    netplayemotes_check.py PROGRAM WORKDIR QVLOBBY EXECUTABLE

Brings two programs into lockstep as netplayprogram_check.py's "window" mode does (the host of
EXECUTABLE and a joiner by --join-session, both in the current X display with their test mode,
the joiner admitted by a click on Allow; the deep link keeps the joiner in Gaming Mode, whose
game browser gives way to the match), then: F1 and C on the joiner open its picker and send icon
2, which the host draws sliding in at the top left while the joiner draws it at the bottom right
(the pictures the test mode finds on the last frame's foreground); the same keys again within
4 s neither send nor show it again, and once 4 s have passed they do. The joiner starts with
"Netplay: Receive emotes" off in its settings: icon 3 sent by the host (F1 and D) shows on the
host and nothing on the joiner. Switched off in the host's preferences window, icon 4 from the
joiner shows on the joiner only. Exits 0 when every check held; stops after 300 s.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'automation'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'gui'))
import netplayprogram_check as netplay  # noqa: E402
from netplayprogram_check import check  # noqa: E402
from bridgeclient import BridgeClient, end_program, read_token_file, token_file_path  # noqa: E402
import testmodeclient  # noqa: E402

PICKER = 'Emote##emote_picker'
PREFS = 'Online Play Preferences##netplay'
RECEIVE = 'Receive Emoticons from the other player'
TIME_LIMIT = 300


def start_windowed_joiner(program, workdir, sid):
    """A second program in the current X display with its test mode and the bridge, joining the
    session sid, with receiving emotes switched off in its settings; returns its folder, process,
    test-mode client and greeted bridge client."""
    joiner_dir = os.path.join(workdir, 'joiner')
    config = os.path.join(joiner_dir, 'config', 'quelvan')
    os.makedirs(config, mode=0o700)
    shutil.copyfile(os.path.join(workdir, 'config', 'quelvan', 'lobby.ini'), os.path.join(config, 'lobby.ini'))
    with open(os.path.join(config, 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL]\n"ShownSetupWizard" = 1\n[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n'
                '[User\\QuelvanSDL\\Profiles\\00000000]\n"Netplay: Receive emotes" = 0\n')
    env = dict(os.environ)
    env['TMPDIR'] = joiner_dir
    env['XDG_CONFIG_HOME'] = os.path.join(joiner_dir, 'config')
    env['SDL_AUDIODRIVER'] = 'dummy'
    process = testmodeclient.start_program(program, joiner_dir, ['--bridge=unix:' + os.path.join(joiner_dir, 'j.sock'),
                                                                 '--join-session', sid], env=env)
    try:
        listen, token = read_token_file(token_file_path(process.pid, joiner_dir), process=process)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        return joiner_dir, process, testmodeclient.TestModeClient(testmodeclient.wait_for_socket(process)), bridge
    except BaseException:
        process.kill()
        process.wait()
        raise


def drawn(ui):
    """The emote pictures of the last frame: (icon, x, y, w, h) each."""
    return [(e['icon'], e['x'], e['y'], e['w'], e['h']) for e in ui.ok('list_emotes')['emotes']]


def window_size(pid):
    """The width and height of the program's window (its main viewport)."""
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    shell = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', ids[0]] if ids else ['true'],
                           capture_output=True, text=True).stdout
    values = dict(line.split('=', 1) for line in shell.split() if '=' in line)
    return int(values.get('WIDTH', 0)), int(values.get('HEIGHT', 0))


def send(pid, ui, letter):
    """F1 opens the picker of the program of that process, the letter picks an icon; whether the
    picker opened and closed again."""
    testmodeclient.xdotool(pid, 'key', 'F1')
    try:
        ui.wait_for_item(PICKER, 'Cancel', frames=300)
    except testmodeclient.TestModeError:
        return False
    testmodeclient.xdotool(pid, 'key', letter)
    for _ in range(300):
        ui.wait_frames(1)
        if ui.find_item(PICKER, 'Cancel') is None:
            return True
    return False


def watch(sides, seconds):
    """Every picture each side draws over that many seconds: per side a list of (time, pictures)."""
    seen = [[] for _ in sides]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for i, ui in enumerate(sides):
            seen[i].append((time.monotonic(), drawn(ui)))
        time.sleep(0.03)
    return seen


def wait_drawn(ui, icon, seconds=10.0):
    """The time the side first draws that icon, None when it does not within the time."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if any(p[0] == icon for p in drawn(ui)):
            return time.monotonic()
        time.sleep(0.03)
    return None


def wait_clear(sides, seconds=10.0):
    """The time by which no side draws a picture, None when one still does after the time."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not any(drawn(ui) for ui in sides):
            return time.monotonic()
        time.sleep(0.03)
    return None


def in_corner(picture, size, top_left):
    """Whether a picture rests fully inside the window's quarter at its top left or bottom right,
    drawn 96 to 192 pixels high."""
    _, x, y, w, h = picture
    width, height = size
    if not 95 <= h <= 193 or x < 0 or y < 0 or x + w > width or y + h > height:
        return False
    return (x + w <= width / 2 and y + h <= height / 2) if top_left else (x >= width / 2 and y >= height / 2)


def rested(frames, icon, size, top_left, shown):
    """Whether a picture of the icon drawn 0.5 to 3.3 s after the side first showed it (shown: the
    side's own start, which the frames may begin after; the picture shrinks away from 3.6 s on)
    rests in its corner."""
    middle = [p for t, pictures in frames if shown + 0.5 <= t <= shown + 3.3 for p in pictures if p[0] == icon]
    return bool(middle) and all(in_corner(p, size, top_left) for p in middle)


def emotes(host_pid, host_ui, joiner_pid, joiner_ui):
    sides = (host_ui, joiner_ui)
    host_size, joiner_size = window_size(host_pid), window_size(joiner_pid)
    check(drawn(host_ui) == [] and drawn(joiner_ui) == [], 'no pictures before a send')
    # The deep link brought the joiner into Gaming Mode; its game browser gives way to the game.
    for _ in range(60):
        windows = [w['name'] for w in joiner_ui.state()['windows']]
        if '##GameBrowser' not in windows:
            break
        joiner_ui.wait_frames(1)
    check('##GameBrowser' not in windows, 'the joiner\'s game browser gives way to the match: %r' % windows)

    # Icon 2 from the joiner: on the host at the top left, on the joiner at the bottom right.
    check(send(joiner_pid, joiner_ui, 'c'), 'F1 opens the joiner\'s picker and C closes it')
    # The sender shows its own at once, the host once the message arrives (later under load).
    shown = wait_drawn(joiner_ui, 2)
    check(shown is not None, 'the joiner draws icon 2: %r' % drawn(joiner_ui))
    first = wait_drawn(host_ui, 2)
    check(first is not None, 'the host draws icon 2: %r' % drawn(host_ui))
    if first is None or shown is None:
        return
    # The same again 1 s later: damped, nothing sent or shown anew.
    time.sleep(max(0.0, first + 1.0 - time.monotonic()))
    check(send(joiner_pid, joiner_ui, 'c'), 'the picker opens and closes again for the repeat')
    repeat = time.monotonic()
    host_frames, joiner_frames = watch(sides, first + 3.6 - time.monotonic())
    gone = wait_clear(sides)
    check(gone is not None, 'the pictures go: %r' % [drawn(ui) for ui in sides])
    check(rested(host_frames, 2, host_size, True, first), 'the host\'s icon 2 rests at the top left, 96-192 high: %r in %r' %
          (host_frames[len(host_frames) // 2], host_size))
    check(rested(joiner_frames, 2, joiner_size, False, shown), 'the joiner\'s icon 2 rests at the bottom right: %r in %r' %
          (joiner_frames[len(joiner_frames) // 2], joiner_size))
    check(all(p[0] == 2 for _, pictures in host_frames + joiner_frames for p in pictures), 'only icon 2 drawn')
    # A repeat shown would have started its 4 s at the repeat's keys or later.
    check(gone is not None and gone < repeat + 3.7, 'the repeat within 4 s not shown: gone %.2f s after the first, '
          'the repeat %.2f s after it' % ((gone or 0) - first, repeat - first))

    # After 4 s the same icon is sent and shown again.
    check(send(joiner_pid, joiner_ui, 'c'), 'the picker for the send after 4 s')
    last_send = time.monotonic()
    check(wait_drawn(host_ui, 2) is not None, 'icon 2 shown again after 4 s')
    check(wait_clear(sides) is not None, 'and gone again')

    # Icon 3 from the host: the joiner, its receiving off in its settings, draws nothing.
    check(send(host_pid, host_ui, 'd'), 'F1 opens the host\'s picker and D closes it')
    check(wait_drawn(host_ui, 3) is not None, 'the host draws the icon 3 it sent')
    _, joiner_frames = watch(sides, 2.5)
    check(all(pictures == [] for _, pictures in joiner_frames), 'receiving off in the joiner\'s settings: it draws '
          'nothing: %r' % [pictures for _, pictures in joiner_frames if pictures][:1])

    # The host switches receiving off in its preferences window: icon 4 from the joiner shows
    # there only.
    testmodeclient.choose_menu(host_ui, ['Online', 'Preferences...'])
    try:
        box = host_ui.wait_for_item(PREFS, RECEIVE, frames=300)
    except testmodeclient.TestModeError as e:
        check(False, str(e))
        return
    check(box.get('checked') is True, 'the host\'s preferences show receiving on: %r' % box)
    host_ui.click(PREFS, RECEIVE)
    host_ui.wait_frames(4)
    check(host_ui.find_item(PREFS, RECEIVE).get('checked') is False, 'receiving switched off')
    host_ui.click(PREFS, 'Done')
    host_ui.wait_frames(4)
    check(wait_clear(sides) is not None, 'the host\'s icon 3 gone')
    time.sleep(max(0.0, last_send + 1.6 - time.monotonic()))
    check(send(joiner_pid, joiner_ui, 'e'), 'the joiner\'s picker for icon 4')
    check(wait_drawn(joiner_ui, 4) is not None, 'the joiner draws the icon 4 it sent')
    host_frames, _ = watch(sides, 2.5)
    check(all(pictures == [] for _, pictures in host_frames), 'receiving switched off: the host draws nothing: %r' %
          [pictures for _, pictures in host_frames if pictures][:1])


def run(program, qvlobby, xex, workdir):
    lobby = netplay.Lobby(qvlobby)
    config = os.path.join(workdir, 'config', 'quelvan')
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write('[test]\nname = Test\nurl = http://%s:%d/\n' % (lobby.address, lobby.port))
    host, ui = netplay.start_windowed_host(program, workdir, os.path.join(workdir, 'b.sock'))
    joiner = None
    joiner_dir = os.path.join(workdir, 'joiner')
    try:
        bridge, token = netplay.publish_from_windowed_host(host, ui, workdir, lobby, xex)
        sessions = lobby.sessions()
        check(len(sessions) == 1, 'one listed session: %r' % sessions)
        if sessions:
            joiner_dir, joiner, joiner_ui, joiner_bridge = start_windowed_joiner(program, workdir,
                                                                                 sessions[0].get('sessionId', ''))
            check(netplay.log_has(os.path.join(workdir, 'program.log'), 'awaiting host decision'), 'the host is asked')
            netplay.admit_joiner(ui, workdir, joiner_dir, bridge, token)
            if not netplay.failures:
                emotes(host.pid, ui, joiner.pid, joiner_ui)
            check(joiner_bridge.ok('QUIT') == {'ok': True}, 'joiner QUIT')
            check(joiner.wait(30) == 0, 'joiner exit status')
        check(bridge.ok('QUIT') == {'ok': True}, 'QUIT')
        check(host.wait(30) == 0, 'exit status')
    except (testmodeclient.TestModeError, OSError) as e:
        check(False, 'stopped: %s' % e)
    finally:
        if joiner is not None:
            end_program(joiner, joiner_dir, netplay.failures)
        end_program(host, workdir, netplay.failures)
        lobby.stop()
    return 1 if netplay.failures else 0


def stop_at_time_limit(*_):
    print('FAILED: the check ran out of its %d s' % TIME_LIMIT, flush=True)
    sys.exit(124)


if __name__ == '__main__':
    # The check stops itself after its time limit (or at a TERM), ending the programs it started
    # on the way out.
    signal.signal(signal.SIGALRM, stop_at_time_limit)
    signal.signal(signal.SIGTERM, stop_at_time_limit)
    signal.alarm(TIME_LIMIT)
    program, workdir, qvlobby, xex = sys.argv[1:5]
    sys.exit(run(program, qvlobby, xex, workdir))
