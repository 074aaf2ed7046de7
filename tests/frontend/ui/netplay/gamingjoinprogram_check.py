#!/usr/bin/python3
"""Joining through Gaming Mode's online play sheets, two programs against our own lobby on
loopback (python3 stdlib only).

    gamingjoinprogram_check.py PROGRAM QVLOBBY EXECUTABLE WORKDIR

Starts QVLOBBY on a loopback address of this process's own and the hosting program (in the
current X display, test mode and bridge, --host-session "Bridge Test"), which publishes
EXECUTABLE once the bridge boots it, as netplayprogram_check.py does, and goes back from Gaming
Mode's hosted games to the desktop. A second program, in Gaming Mode with its test mode and a
nickname, starts the machine without a game ("Boot Empty"), opens its menu (Escape) and goes
"Online - Host Games" to the hub, "Browse Hosted Games" to the session browser, taps the one
session's tile and confirms "Join" on the join confirmation; the host's join requests window
allows it, both programs enter lockstep, and the joiner's online play sheets close. Exits 0 when
every check held.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'automation'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'gui'))
import netplayprogram_check as harness  # noqa: E402
from bridgeclient import end_program  # noqa: E402
import testmodeclient  # noqa: E402

failures = harness.failures
check = harness.check
SHEETS = ('Online Play', 'Browse Hosted Games', 'Join Session', 'Joining session', 'Could not join')


def start_gaming_joiner(program, workdir):
    """The joiner in workdir/joiner, in the current X display, in Gaming Mode with the nickname
    "Joe", its test mode and the bridge; returns the process, its test-mode client, its greeted
    bridge client and its folder."""
    folder, config = harness.second_program_folder(workdir, 'joiner')
    with open(os.path.join(config, 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL]\n"ShownSetupWizard" = 1\n[User\\QuelvanSDL\\UI]\n"Mode" = 1\n'
                '[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n[User\\QuelvanSDL\\Netplay]\n"Handle" = "Joe"\n')
    env = dict(os.environ)
    env['XDG_CONFIG_HOME'] = os.path.join(folder, 'config')
    return testmodeclient.start_with_bridge(program, folder, env=env) + (folder,)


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


def join_from_gaming_mode(program, workdir, host_ui, host_bridge, host_token):
    process, ui, bridge, joiner_dir = start_gaming_joiner(program, workdir)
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
    lobby = harness.start_lobby(qvlobby, workdir)
    process, host_ui = harness.start_windowed_host(program, workdir, os.path.join(workdir, 'b.sock'))
    try:
        host_bridge, token = harness.publish_from_windowed_host(process, host_ui, workdir, lobby, xex)
        join_from_gaming_mode(program, workdir, host_ui, host_bridge, token)
        check(host_bridge.ok('QUIT') == {'ok': True}, 'QUIT')
        check(process.wait(30) == 0, 'exit status')
    finally:
        end_program(process, workdir, failures)
        lobby.stop()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(run(*sys.argv[1:5]))
