#!/usr/bin/python3
"""Joining through Gaming Mode's online play sheets, two programs against our own lobby on
loopback (python3 stdlib only).

    gamingjoinprogram_check.py PROGRAM QVLOBBY EXECUTABLE WORKDIR

Starts QVLOBBY on a loopback address of this process's own and the hosting program (in the
current X display, test mode and bridge, --host-session "Bridge Test"), which publishes
EXECUTABLE once the bridge boots it, as netplayprogram_check.py does. A second program, in
Gaming Mode with its test mode and a nickname, boots the same game, opens its menu (Escape) and
goes "Online - Host Games" to the hub, "Browse Hosted Games" to the session browser, taps the one
session's tile and confirms "Join" on the join confirmation; the host's join requests window
allows it, both programs enter lockstep, and the joiner's online play sheets close. Exits 0 when
every check held.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'automation'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'gui'))
import netplayprogram_check as harness  # noqa: E402
from bridgeclient import BridgeClient, end_program, read_token_file, token_file_path  # noqa: E402
import testmodeclient  # noqa: E402

failures = harness.failures
check = harness.check
SHEETS = ('Online Play', 'Browse Hosted Games', 'Join Session', 'Joining session', 'Could not join')


def start_gaming_joiner(program, joiner_dir, lobby_ini):
    """The joiner in the current X display, in Gaming Mode with the nickname "Joe", its test mode
    and the bridge; returns the process, its test-mode client and its greeted bridge client."""
    config = os.path.join(joiner_dir, 'config', 'quelvan')
    os.makedirs(config, mode=0o700)
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write(lobby_ini)
    with open(os.path.join(config, 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL]\n"ShownSetupWizard" = 1\n[User\\QuelvanSDL\\UI]\n"Mode" = 1\n'
                '[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n[User\\QuelvanSDL\\Netplay]\n"Handle" = "Joe"\n')
    env = dict(os.environ)
    env['XDG_CONFIG_HOME'] = os.path.join(joiner_dir, 'config')
    return testmodeclient.start_with_bridge(program, joiner_dir, env=env)


def window_id(pid):
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    return ids[-1] if ids else ''


def open_hub(ui, process):
    """Escape opens the Gaming Mode menu over the game; its online item lies below the window's
    height until the wheel scrolls it in."""
    testmodeclient.xdotool(process.pid, 'key', 'Escape')
    try:
        item = ui.wait_for_item('##MobileMenu', 'Resume', frames=300)
    except testmodeclient.TestModeError:
        print('the frame drew %r' % [i['label'] for i in ui.items()], flush=True)
        raise
    testmodeclient.xdotool(process.pid, 'mousemove', '--window', window_id(process.pid),
                           str(item['x'] + item['w'] // 2), str(item['y'] + item['h'] // 2))
    for _ in range(12):
        testmodeclient.xdotool(process.pid, 'click', '5')
    ui.wait_frames(4)
    ui.click('##MobileMenu', 'Online \u2014 Host Games')
    ui.wait_for_item('Online Play', 'Browse Hosted Games')


def sheets_shown(ui):
    return sorted({i.get('window', '').split('/')[0] for i in ui.items()} & set(SHEETS))


def join_from_gaming_mode(program, xex, workdir, host_ui, host_bridge, host_token):
    joiner_dir = os.path.join(workdir, 'joiner')
    with open(os.path.join(workdir, 'config', 'quelvan', 'lobby.ini')) as f:
        lobby_ini = f.read()
    process, ui, bridge = start_gaming_joiner(program, joiner_dir, lobby_ini)
    try:
        # The game browser's "Boot Empty" shows the game screen, where Escape opens the menu.
        ui.wait_for_item('##GameBrowser', 'Boot Empty')
        ui.click('##GameBrowser', 'Boot Empty')
        ui.wait_frames(30)
        open_hub(ui, process)
        labels = [i['label'] for i in ui.items('Online Play')]
        check('Host Games' in labels and 'Preferences' in labels, 'the hub rows: %r' % labels)
        ui.click('Online Play', 'Browse Hosted Games')
        try:
            ui.wait_for_item('Browse Hosted Games', '##tile_btn', frames=1200)
        except testmodeclient.TestModeError as e:
            check(False, '%s; the browser drew %r' % (e, [i['label'] for i in ui.items('Browse Hosted Games')]))
            return joiner_dir
        tiles = [i for i in ui.items('Browse Hosted Games') if i['label'] == '##tile_btn']
        check(len(tiles) == 1, 'one session tile: %d' % len(tiles))
        ui.click('Browse Hosted Games', '##tile_btn')
        ui.wait_for_item('Join Session', 'Join')
        ui.click('Join Session', 'Join')
        check(harness.log_has(os.path.join(workdir, 'program.log'), 'awaiting host decision'), 'the host is asked')
        harness.admit_joiner(host_ui, workdir, joiner_dir, host_bridge, host_token)
        shown = sheets_shown(ui)
        for _ in range(120):
            if not shown:
                break
            ui.wait_frames(1)
            shown = sheets_shown(ui)
        check(not shown, 'the joiner\'s sheets closed in lockstep: %r' % shown)
        check(bridge.ok('QUIT') == {'ok': True}, 'joiner QUIT')
        check(process.wait(30) == 0, 'joiner exit status')
    finally:
        testmodeclient.stop_program(process)
        if failures:
            print(open(os.path.join(joiner_dir, 'program.log'), 'rb').read().decode('utf-8', 'replace')[-4000:])
    return joiner_dir


def run(program, qvlobby, xex, workdir):
    lobby = harness.Lobby(qvlobby)
    config = os.path.join(workdir, 'config', 'quelvan')
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write('[test]\nname = Test\nurl = http://%s:%d/\n' % (lobby.address, lobby.port))
    process, host_ui = harness.start_windowed_host(program, workdir, os.path.join(workdir, 'b.sock'))
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        host_bridge = BridgeClient(listen)
        host_bridge.hello(token)
        host_bridge.ok('BOOT ' + xex)
        created = lobby.wait_for('POST /v1/session ')
        check(created is not None and created[3] == '201', 'one registration: %r' % created)
        # Hosting shows Gaming Mode's hosted games; back from them, the game browser's chrome
        # leaves for the desktop.
        host_ui.wait_for_item('Host Games', '<')
        host_ui.click('Host Games', '<')
        harness.switch_to_desktop(host_ui)
        join_from_gaming_mode(program, xex, workdir, host_ui, host_bridge, token)
        check(host_bridge.ok('QUIT') == {'ok': True}, 'QUIT')
        check(process.wait(30) == 0, 'exit status')
    finally:
        end_program(process, workdir, failures)
        lobby.stop()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(run(*sys.argv[1:5]))
