#!/usr/bin/python3
"""Gaming Mode's hosting sheets in the program's real window, driven through its test-mode server
(python3 stdlib only).

    gaminghostprogram_check.py join|timeout PROGRAM QVLOBBY EXECUTABLE WORKDIR
    gaminghostprogram_check.py addgame PROGRAM WORKDIR

join: the harness of netplayprogram_check.py (our own lobby on a loopback address of this
process's own, automatic hosting of EXECUTABLE booted through the bridge, a second program joining
by --join-session) with the host left in Gaming Mode: its join requests sheet lists the joiner with
Allow and Deny (no "Deny all" for one request), a tap on Allow admits the joiner, both programs
enter lockstep and the sheet closes.

timeout: the same request left unanswered: the sheet declines it by itself 20 s after it came
(not before 19 s), closes, and the host's machine runs again.

addgame: the program in Gaming Mode over a game library of one game ("Quest", one disk) and a
stand-in zenity that answers the file dialog with WORKDIR/files/Blocks.xex. The game browser's
"Online Play" opens the hub, "Host Games" the hosted games, "+ Add Game" the add-game sheet;
"Pick from Library..." shows the game browser picking, a tap on Quest returns to the sheet with
the pick, "Add to Hosted" lists it. "Pick a File..." (the dialog answering on its worker thread)
shows the file as the pick, and it is added too; both are saved in the settings.

Exits 0 when every check held.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'gui'))
import netplayprogram_check as harness  # noqa: E402
from netplayprogram_check import check, failures  # noqa: E402
import testmodeclient  # noqa: E402
from bridgeclient import end_program  # noqa: E402

ELLIPSIS = '\u2026'


SHEET = 'Join requests/'


def admit_on_sheet(ui, workdir, joiner_dir, host_bridge, host_token):
    harness.admit_joiner(ui, workdir, joiner_dir, host_bridge, host_token, SHEET)


def log_stamp(path, text):
    """The seconds of the "[T+s.mmm]" stamp of the first log line holding text, or None."""
    with open(path, 'rb') as f:
        for line in f.read().decode('utf-8', 'replace').splitlines():
            if text in line and line.startswith('[T+'):
                return float(line[3:line.index(']')])
    return None


def wait_for_auto_decline(ui, workdir, joiner_dir, host_bridge, host_token):
    ui.wait_for_item(SHEET, 'Allow')
    log = os.path.join(workdir, 'program.log')
    check(harness.log_has(log, 'rejected joiner', timeout=40.0), 'the request is declined by itself')
    asked, declined = log_stamp(log, 'awaiting host decision'), log_stamp(log, 'rejected joiner')
    check(asked is not None and declined is not None and 19.0 <= declined - asked <= 26.0,
          'declined 20 s after the request: %r -> %r' % (asked, declined))
    end = time.monotonic() + 15.0
    while ui.find_item(SHEET, 'Allow') is not None and time.monotonic() < end:
        ui.wait_frames(2)
    check(ui.find_item(SHEET, 'Allow') is None, 'the join requests sheet closed')
    paused = host_bridge.ok('HELLO ' + host_token)['paused']
    while paused is not False and time.monotonic() < end:
        time.sleep(0.1)
        paused = host_bridge.ok('HELLO ' + host_token)['paused']
    check(paused is False, 'the host runs again')


def run_join(program, qvlobby, xex, workdir, answer):
    lobby = harness.start_lobby(qvlobby, workdir)
    process, ui = harness.start_windowed_host(program, workdir, os.path.join(workdir, 'b.sock'))
    try:
        bridge, token = harness.boot_and_publish(process, workdir, lobby, xex)
        sessions = lobby.sessions()
        check(len(sessions) == 1, 'one listed session: %r' % sessions)
        if sessions:
            # The host stays in Gaming Mode: the request is answered on its sheet.
            harness.join_by_deep_link_then(program, workdir, sessions[0].get('sessionId', ''), bridge, token, ui,
                                           None, answer)
        check(bridge.ok('QUIT') == {'ok': True}, 'QUIT')
        check(process.wait(30) == 0, 'exit status')
    finally:
        end_program(process, workdir, failures)
        lobby.stop()
    return 1 if failures else 0


def labels(ui, window):
    return [i['label'] for i in ui.items(window)]


def saved_hosted_paths(settings):
    """The paths of the hosted games in the settings file's online play section."""
    values = testmodeclient.settings_values(settings, '[User\\QuelvanSDL\\Netplay]')
    return [value.strip('"') for name, value in values if name.endswith('_path"')]


def run_addgame(program, workdir):
    games = os.path.join(workdir, 'games')
    os.makedirs(games, exist_ok=True)
    quest = os.path.join(games, 'Quest.atr')
    testmodeclient.write_atr(quest, b'')
    # Outside the library's folder.
    files = os.path.join(workdir, 'files')
    os.makedirs(files, exist_ok=True)
    blocks = os.path.join(files, 'Blocks.xex')
    with open(blocks, 'wb') as f:
        f.write(bytes([0xFF, 0xFF, 0x00, 0x20, 0x00, 0x20, 0x60]))
    config = os.path.join(workdir, 'config', 'quelvan')
    testmodeclient.write_game_library(config, games, {'Disk 1, ATR': quest},
                                      '[User\\QuelvanSDL\\UI]\n"Mode" = 1\n'
                                      '[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n'
                                      '[User\\QuelvanSDL\\Netplay]\n"Handle" = "Ann"\n')
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write('[none]\nname = None\nurl = http://127.0.0.1:1\nenabled = false\n')
    env = dict(os.environ)
    env['HOME'] = games
    env['TMPDIR'] = workdir
    env['XDG_CONFIG_HOME'] = os.path.join(workdir, 'config')
    env['SDL_AUDIODRIVER'] = 'dummy'
    testmodeclient.stand_in_zenity(workdir, blocks, env)
    process = testmodeclient.start_program(program, workdir, env=env)
    try:
        ui = testmodeclient.TestModeClient(testmodeclient.wait_for_socket(process))
        ui.wait_for_item('##GameBrowser', 'Online Play')
        ui.click('##GameBrowser', 'Online Play')
        ui.wait_for_item('Online Play', 'Host Games')
        ui.click('Online Play', 'Host Games')
        ui.wait_for_item('Host Games', '+ Add Game')
        check('Remove' not in labels(ui, 'Host Games'), 'no hosted game at the start')
        ui.click('Host Games', '+ Add Game')

        sheet = 'Add Game to Host'
        ui.wait_for_item(sheet, 'Pick from Library' + ELLIPSIS)
        ui.click(sheet, 'Pick from Library' + ELLIPSIS)
        # The game browser picks: its banner's Cancel, and the game's tile.
        ui.wait_for_item('##GameBrowser', 'Cancel##pickchrome')
        check(ui.find_item(sheet, 'Add to Hosted') is None, 'the sheet is hidden while the browser picks')
        ui.wait_for_item('##GameBrowser', '##tile_0')
        ui.click('##GameBrowser', '##tile_0')
        ui.wait_for_item(sheet, 'Add to Hosted')
        ui.click(sheet, 'Add to Hosted')
        ui.wait_for_item('Host Games', 'Quest')
        check(labels(ui, 'Host Games').count('Remove') == 1, 'one hosted game after the library pick')

        # A file: the stand-in dialog answers on the dialog's worker thread.
        ui.click('Host Games', '+ Add Game')
        ui.wait_for_item(sheet, 'Pick a File' + ELLIPSIS)
        ui.click(sheet, 'Pick a File' + ELLIPSIS)
        added = False
        end = time.monotonic() + 20.0
        while time.monotonic() < end:
            ui.wait_frames(2)
            if ui.find_item(sheet, 'Add to Hosted') is not None:
                ui.click(sheet, 'Add to Hosted')
                ui.wait_frames(4)
                if ui.find_item('Host Games', 'Blocks.xex') is not None:
                    added = True
                    break
        check(added, 'the picked file is listed: %r' % labels(ui, 'Host Games'))
        check(labels(ui, 'Host Games').count('Remove') == 2, 'two hosted games: %r' % labels(ui, 'Host Games'))
        ui.close()
    finally:
        process.kill()
        process.wait()
    paths = saved_hosted_paths(os.path.join(config, 'settings.ini'))
    check(paths == [quest, blocks], 'saved hosted games %r' % paths)
    if failures:
        print(open(os.path.join(workdir, 'program.log'), 'rb').read().decode('utf-8', 'replace')[-4000:])
    return 1 if failures else 0


def main():
    mode = sys.argv[1]
    try:
        if mode in ('join', 'timeout'):
            return run_join(*sys.argv[2:6], admit_on_sheet if mode == 'join' else wait_for_auto_decline)
        return run_addgame(*sys.argv[2:4])
    except (testmodeclient.TestModeError, OSError, subprocess.SubprocessError, ValueError) as e:
        check(False, 'stopped: %s' % e)
        return 1


if __name__ == '__main__':
    sys.exit(main())
