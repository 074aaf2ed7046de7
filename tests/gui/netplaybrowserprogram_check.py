#!/usr/bin/python3
"""The program's desktop session browser against our own lobby, in a real window (python3 stdlib
and ImageMagick; the program driven through its test-mode server).

    netplaybrowserprogram_check.py PROGRAM WORKDIR QVLOBBY GOLDENS [join EXECUTABLE]

Starts QVLOBBY on a loopback address of this process's own and lists four sessions there: a
public one, one that asks for an entry code, one in play and one whose machine needs a BASIC
firmware that no machine here has. PROGRAM (nickname set, a lobby.ini that names only that
lobby) opens Online > Browse Hosted Games...: the browser lists the four titles with Join on the
rows that can be joined and "in play" on the other; the BASIC row's title is red and, selected,
it has "(missing BASIC firmware)" in red beside the bottom Join (both against reviewed pictures
in GOLDENS); a double click on it stays in the browser, one on the public row opens "Join
Session##netplay" and one on the private row "Enter Join Code##netplay". With "join" a second
program, in a window of its own with the bridge, hosts EXECUTABLE (--host-session "Bridge Test",
booted through the bridge) on that lobby: the browser lists it, a double click and Join ask the
host, whose join requests window admits the joiner with Allow, and both programs enter lockstep.
Exits 0 when every check held.
"""
import json
import os
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'frontend', 'automation'))
from bridgeclient import BridgeClient, read_token_file, token_file_path  # noqa: E402
from testmodeclient import Checks, TestModeError, choose_menu, start_program  # noqa: E402
from testmodeclient import TestModeClient, stop_program, wait_for_socket, wait_until  # noqa: E402
from testmodeclient import picture_difference as cut_picture_difference  # noqa: E402

BROWSER = 'Browse Hosted Games##netplay'
SESSIONS = [
    # title, host, requires a code, BASIC CRC, in play
    ('Alpha Run', 'ann', False, '', False),
    ('Bravo Quest', 'bob', True, '', False),
    ('Charlie Race', 'cleo', False, '', True),
    ('Delta Basic', 'dan', False, 'DEADBEEF', False),
]
check = Checks()


class Lobby:
    """qvlobby on 127.0.154.x, x from this process's id; its HTTP port from its first line. Its
    relay listens on 8081, where the program looks for a lobby's relay."""

    def __init__(self, qvlobby):
        self.address = '127.0.154.%d' % (2 + os.getpid() % 250)
        self.process = subprocess.Popen([qvlobby, '--bind', self.address, '--http-port', '0', '--udp-port', '8081',
                                         '--max-seconds', '180'], stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        self.port = int(first.split('http=')[1].split()[0])

    def post(self, path, body):
        request = urllib.request.Request('http://%s:%d%s' % (self.address, self.port, path),
                                         data=json.dumps(body).encode(), method='POST',
                                         headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=5) as r:
            return json.loads(r.read().decode())

    def list_session(self, title, host, code, basic, playing):
        made = self.post('/v1/session', {
            'cartName': title, 'hostHandle': host, 'hostEndpoint': '127.0.0.1:26100', 'region': 'eu',
            'playerCount': 1, 'maxPlayers': 2, 'protocolVersion': 7, 'visibility': 'public', 'requiresCode': code,
            'kernelCRC32': '', 'basicCRC32': basic, 'hardwareMode': '800XL', 'videoStandard': 'NTSC',
            'memoryMode': '64K'})
        if playing:
            self.post('/v1/session/%s/heartbeat' % made['sessionId'],
                      {'token': made['token'], 'playerCount': 2, 'state': 'playing'})

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def item(ui, label, last=False):
    found = [i for i in ui.items(BROWSER) if i['label'] == label]
    return (found[-1] if last else found[0]) if found else None


def double_click(ui, label):
    """Two clicks queued at once: ImGui sees them three frames apart, a double click."""
    ui.click(BROWSER, label)
    ui.click(BROWSER, label)
    ui.wait_frames(8)


def pointer_to(ui, pid, label):
    """The pointer, real and synthetic, on the item: whether the window has the focus (and the
    real pointer rules) or not (and the last click's point does), nothing else is hovered."""
    target = item(ui, label)
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    if ids and target:
        subprocess.run(['xdotool', 'windowactivate', '--sync', ids[0]], check=False)
        subprocess.run(['xdotool', 'mousemove', '--window', ids[0], str(int(target['x'] + target['w'] / 2)),
                        str(int(target['y'] + target['h'] / 2))], check=False)
    ui.click(BROWSER, label)
    ui.wait_frames(4)


def picture_difference(ui, workdir, rect, golden):
    """The part (x, y, w, h) of the next frame, 2 pixels in from each side (the window may sit
    half a pixel off where it sat for the golden), against its golden."""
    x, y, w, h = (int(v) for v in rect)
    return cut_picture_difference(ui, workdir, (x + 2, y + 2, w - 4, h - 4), golden)


def browse(ui, pid, workdir, goldens):
    choose_menu(ui, ['Online', 'Browse Hosted Games...'])
    for title, *_ in SESSIONS:
        try:
            ui.wait_for_item(BROWSER, title)
        except TestModeError:
            check(False, 'the browser lists %s: %r' % (title, [i['label'] for i in ui.items(BROWSER)]))
    labels = [i['label'] for i in ui.items(BROWSER)]
    check(labels.count('Join') == 3 + 1 and labels.count('in play') == 1,
          'Join on the three rows that can be joined and below, "in play" on the other: %r' % labels)

    ui.click(BROWSER, 'Delta Basic')
    ui.wait_frames(4)
    pointer_to(ui, pid, 'Refresh')
    row, join, close = item(ui, 'Delta Basic'), item(ui, 'Join', last=True), item(ui, 'Close')
    if row and join and close:
        difference = picture_difference(ui, workdir, (row['x'], row['y'], 200, row['h']),
                                        os.path.join(goldens, 'netplay_browser_program_missing_row.png'))
        check(difference is None, 'the row lacking BASIC: %s' % difference)
        left = join['x'] + join['w']
        difference = picture_difference(ui, workdir, (left, join['y'], close['x'] - left, join['h']),
                                        os.path.join(goldens, 'netplay_browser_program_missing_reason.png'))
        check(difference is None, 'the reason beside Join: %s' % difference)
    double_click(ui, 'Delta Basic')
    check(ui.find_item(BROWSER, 'Refresh') is not None, 'a double click on a row lacking firmware stays')

    for title, window in (('Alpha Run', 'Join Session##netplay'), ('Bravo Quest', 'Enter Join Code##netplay')):
        double_click(ui, title)
        try:
            ui.wait_for_item(window, 'Cancel', frames=120)
            ui.click(window, 'Cancel')
            ui.wait_for_item(BROWSER, title, frames=120)
        except TestModeError:
            check(False, 'a double click on %s opens %s: %r' % (title, window, sorted({i['window'] for i in ui.items()})))
            return
    ui.click(BROWSER, 'Close')
    check(wait_until(lambda: ui.find_item(BROWSER, 'Close') is None, 10), 'Close closes the browser')


def log_has(path, text, timeout=30.0):
    return wait_until(lambda: text.encode() in open(path, 'rb').read(), timeout)


def start_windowed(program, folder, lobby, settings, args=()):
    """The program in the current X display with its test mode, its settings folder and log in
    folder, the lobby directory naming only the lobby; returns the process and its client."""
    config = os.path.join(folder, 'config', 'quelvan')
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write('[test]\nname = Test\nurl = http://%s:%d/\n' % (lobby.address, lobby.port))
    with open(os.path.join(config, 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL]\n"ShownSetupWizard" = 1\n' + settings)
    env = dict(os.environ)
    env['TMPDIR'] = folder
    env['XDG_CONFIG_HOME'] = os.path.join(folder, 'config')
    env['SDL_AUDIODRIVER'] = 'dummy'
    process = start_program(program, folder, list(args), env=env)
    try:
        return process, TestModeClient(wait_for_socket(process))
    except BaseException:
        stop_program(process)
        raise


def start_host(program, folder, lobby, xex):
    """The hosting program: --host-session with the bridge, EXECUTABLE booted through it and
    published, then Gaming Mode left for the desktop. Returns the process and its client."""
    socket_path = os.path.join(folder, 'b.sock')
    process, ui = start_windowed(program, folder, lobby, '[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n',
                                 ['--bridge=unix:' + socket_path, '--host-session', 'Bridge Test'])
    listen, token = read_token_file(token_file_path(process.pid, folder), process=process)
    bridge = BridgeClient(listen)
    bridge.hello(token)
    bridge.ok('BOOT ' + xex)
    # Hosting shows Gaming Mode's hosted games sheet; back from it, the game browser.
    ui.wait_for_item('Host Games', '<')
    ui.click('Host Games', '<')
    ui.wait_for_item('##GameBrowser', 'Exit Gaming Mode##chrome')
    ui.click('##GameBrowser', 'Exit Gaming Mode##chrome')
    ui.wait_for_item('##MainMenuBar', 'Online')
    return process, ui


def join_through_the_browser(ui, host_ui, workdir, host_dir):
    choose_menu(ui, ['Online', 'Browse Hosted Games...'])
    try:
        ui.wait_for_item(BROWSER, 'Bridge Test', frames=1200)
    except TestModeError:
        check(False, 'the browser lists the hosted game: %r' % [i['label'] for i in ui.items(BROWSER)])
        return
    double_click(ui, 'Bridge Test')
    ui.wait_for_item('Join Session##netplay', 'Join', frames=120)
    ui.click('Join Session##netplay', 'Join')
    try:
        host_ui.wait_for_item('Join requests##netplay', 'Allow', frames=1800)
    except TestModeError:
        check(False, 'the host is asked: %r' % sorted({i['window'] for i in host_ui.items()}))
        return
    host_ui.click('Join requests##netplay', 'Allow')
    check(log_has(os.path.join(host_dir, 'program.log'), 'lockstep entry'), 'the host enters lockstep')
    check(log_has(os.path.join(workdir, 'program.log'), 'lockstep entry', 60.0), 'the joiner enters lockstep')
    # Both machines start the match from the same cold start: their first frames agree.
    logs = (os.path.join(host_dir, 'program.log'), os.path.join(workdir, 'program.log'))
    check(all(log_has(log, 'frame0 breakdown') for log in logs), 'both sides hash their first frame')
    check(not any(log_has(log, 'DESYNC detected', 2.0) for log in logs), 'no desync at the start of the match')


def run(program, workdir, qvlobby, goldens, mode='', xex=''):
    lobby = Lobby(qvlobby)
    process = host = None
    host_dir = os.path.join(workdir, 'host')
    try:
        for session in SESSIONS:
            lobby.list_session(*session)
        if mode == 'join':
            os.makedirs(host_dir)
            host, host_ui = start_host(program, host_dir, lobby, xex)
        process, ui = start_windowed(program, workdir, lobby, '[User\\QuelvanSDL\\Netplay]\n"Handle" = "Tester"\n')
        with ui:
            if mode == 'join':
                join_through_the_browser(ui, host_ui, workdir, host_dir)
            else:
                browse(ui, process.pid, workdir, goldens)
    finally:
        for p, folder in ((process, workdir), (host, host_dir)):
            if p is not None:
                stop_program(p)
                if check.failures:
                    print(open(os.path.join(folder, 'program.log'), 'rb').read().decode('utf-8', 'replace')[-3000:])
        lobby.stop()


if __name__ == '__main__':
    sys.exit(check.run(run, *sys.argv[1:7]))
