#!/usr/bin/python3
"""The program's online play, end to end against our own lobby (python3 stdlib only).

    netplayprogram_check.py PROGRAM QVLOBBY EXECUTABLE WORKDIR [window|own|code|five]

Starts QVLOBBY on a loopback address of this process's own with its request log, and PROGRAM
(--headless, the bridge on a Unix socket, --host-session "Bridge Test") with a lobby.ini that
names only that lobby. Boots EXECUTABLE through the bridge and checks that the program then
publishes it (one registration, listed with the title, waiting), keeps it alive with a heartbeat
every 3 s while it waits for a joiner, that a second program started with --join-session finds it
and asks to join (the host's machine paused for the question), and that the host withdraws it
when QUIT ends the program. With "window" the host runs in the current X display with its test
mode instead of --headless: its join requests window lists the joiner with Allow and Deny (no
"Deny all" for one request), a click on Allow admits the joiner and both programs enter
lockstep: their frame counters, read through both bridges, advance together, the lobby lists the
game as playing with two players and hears a heartbeat every 5 s, and the System menu's reset
items ask first whether the session may end (the question read back through the test mode, Stay
Online keeps it). After the match the game is listed again. With "own" the second program runs
in a window under the host's nickname and refuses to join what it takes for its own session.
With "code" the host is tests/qvnetpeer with a private game (listed by this script): the program
joining it by --join-session with a wrong --join-code is refused with reason 7, with the right
one let in. With "five" the program, in a window, has six saved hosted games (copies of
EXECUTABLE) and My Hosted Games' "Host all" switches them on: five are listed, the sixth stays
off, and switching one off withdraws its registration. Exits 0 when
every check held.
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'automation'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'gui'))
from bridgeclient import BridgeClient, end_program, read_token_file, start_program, token_file_path  # noqa: E402
import testmodeclient  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


class Lobby:
    def __init__(self, qvlobby):
        pid = os.getpid()
        self.address = '127.0.%d.%d' % (1 + pid % 250, 2 + (pid // 250 + 11) % 250)
        self.process = subprocess.Popen([qvlobby, '--bind', self.address, '--http-port', '0', '--udp-port', '8081',
                                         '--max-seconds', '180', '--log-requests', '1'], stdout=subprocess.PIPE,
                                        text=True)
        first = self.process.stdout.readline()
        self.port = int(first.split('http=')[1].split()[0])
        self.lines = []
        self.queue = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.queue.put(line.strip())
        self.queue.put(None)

    def wait_for(self, part, timeout=30.0):
        """The first request line (time, method, path, status) holding part, None after timeout."""
        end = time.monotonic() + timeout
        for line in self.lines:
            if part in line:
                return line.split()
        while time.monotonic() < end:
            try:
                line = self.queue.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                return None
            if line is None:
                return None
            self.lines.append(line)
            if part in line:
                return line.split()
        return None

    def drain(self):
        """Forgets every request line logged so far."""
        while True:
            try:
                line = self.queue.get_nowait()
            except queue.Empty:
                break
            if line is None:
                self.queue.put(None)
                break
        self.lines.clear()

    def sessions(self):
        with urllib.request.urlopen('http://%s:%d/v1/sessions' % (self.address, self.port), timeout=5) as r:
            return json.loads(r.read().decode())

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def log_has(path, text, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open(path, 'rb') as f:
            if text.encode() in f.read():
                return True
        time.sleep(0.1)
    return False


def admit_joiner(ui, workdir, joiner_dir, host_bridge, host_token, window='Join requests##netplay'):
    """The host's join requests window (or Gaming Mode's sheet, by its window name): one request,
    Allow admits it, both sides lockstep."""
    try:
        ui.wait_for_item(window, 'Allow')
    except testmodeclient.TestModeError as e:
        check(False, '%s; the windows drew %r' % (e, sorted({i.get('window', '') for i in ui.items()})))
        return
    labels = [i['label'] for i in ui.items(window)]
    check('Deny' in labels and 'Deny all' not in labels, 'one request: Allow and Deny only: %r' % labels)
    ui.click(window, 'Allow')
    check(log_has(os.path.join(workdir, 'program.log'), 'lockstep entry'), 'the host enters lockstep')
    check(log_has(os.path.join(joiner_dir, 'program.log'), 'lockstep entry'), 'the joiner enters lockstep')
    # The host resumes in a pass of its own after the admission; a loaded machine may log the
    # lockstep entry before that pass has run.
    end = time.monotonic() + 15.0
    paused = host_bridge.ok('HELLO ' + host_token)['paused']
    while paused is not False and time.monotonic() < end:
        time.sleep(0.1)
        paused = host_bridge.ok('HELLO ' + host_token)['paused']
    check(paused is False, 'the host runs again')
    ui.wait_frames(4)
    check(ui.find_item(window, 'Allow') is None, 'the join requests window closed')


def second_program_folder(workdir, name):
    """workdir/name with a settings folder whose lobby directory is the host's; returns the
    folder and its settings folder."""
    folder = os.path.join(workdir, name)
    config = os.path.join(folder, 'config', 'quelvan')
    os.makedirs(config, mode=0o700)
    with open(os.path.join(workdir, 'config', 'quelvan', 'lobby.ini')) as f:
        lobby_ini = f.read()
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write(lobby_ini)
    return folder, config


def start_joiner(program, workdir, name, args):
    """A second program (headless, the bridge greeted, Gaming Mode's first run done) in
    workdir/name with the arguments; returns the process, its bridge client and its folder."""
    folder, config = second_program_folder(workdir, name)
    with open(os.path.join(config, 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n')
    joiner = start_program(program, folder, 'unix:' + os.path.join(folder, 'j.sock'), args=args)
    try:
        listen, token = read_token_file(token_file_path(joiner.pid, folder), process=joiner)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        return joiner, bridge, folder
    except BaseException:
        joiner.kill()
        joiner.wait()
        raise


def join_by_deep_link(program, workdir, sid, host_bridge, host_token, ui=None):
    """A second program started with --join-session: it looks the session up and asks to join;
    the host is asked (its machine paused while the question is open). With the host's test-mode
    client the host allows the join."""
    join_by_deep_link_then(program, workdir, sid, host_bridge, host_token, ui, None)


RTCLOK = 0x12


def frame_counter(bridge):
    """The machine's frame counter (the OS's RTCLOK: three bytes, the highest first)."""
    b = bridge.peek(RTCLOK, 3)
    return (b[0] << 16) | (b[1] << 8) | b[2]


def frame_counters_advance_together(host_bridge, joiner_bridge, seconds=2.0):
    """Both machines' frame counters, read through their bridges (host, joiner, host again):
    the joiner's stays between the host's two reads, give or take the input delay, and both
    advance."""
    samples = []
    end = time.monotonic() + seconds
    while not samples or time.monotonic() < end:
        samples.append((frame_counter(host_bridge), frame_counter(joiner_bridge), frame_counter(host_bridge)))
        time.sleep(0.2)
    check(all(h1 - 8 <= j <= h2 + 8 for h1, j, h2 in samples), 'the frame counters keep together: %r' % samples)
    check(samples[-1][0] - samples[0][0] >= 20 and samples[-1][1] - samples[0][1] >= 20,
          'both frame counters advance: %r' % samples)


def heartbeat_gap(lobby, sid, timeout=8.0):
    """The time between the next two heartbeats of the session in the lobby's log; None when
    two did not come."""
    lobby.drain()
    first = lobby.wait_for('/v1/session/%s/heartbeat 200' % sid, timeout=timeout)
    if first is None:
        return None
    lobby.lines.clear()
    second = lobby.wait_for('/v1/session/%s/heartbeat 200' % sid, timeout=timeout)
    return None if second is None else int(second[0]) - int(first[0])


def reset_question(ui, item):
    """The desktop System menu's reset item during the session: the question asked first, read
    back through the test mode, answered with Stay Online."""
    testmodeclient.choose_menu(ui, ['System', item])
    question = {'open': False}
    for _ in range(60):
        question = ui.ok('query_confirm')
        if question['open']:
            break
        ui.wait_frames(1)
    check(question.get('title') == item + ' \u2014 End online session?', 'the question\'s title: %r' % question)
    check(question.get('message') == 'You are currently playing or hosting online.  %s will end the session and '
          'disconnect any joiner.\n\nContinue?' % item, 'the question\'s text: %r' % question)
    check(question.get('confirm') == 'End and Reset' and question.get('cancel') == 'Stay Online',
          'the question\'s buttons: %r' % question)
    if question['open']:
        ui.wait_for_item(question['title'], 'Stay Online')
        ui.click(question['title'], 'Stay Online')
        ui.wait_frames(4)
    check(ui.ok('query_confirm')['open'] is False, 'Stay Online answered the question')


def match_checks(ui, lobby, sid, host_bridge, joiner_bridge):
    """While both play: the frame counters through both bridges, the lobby's listing (playing,
    two players), heartbeats 5 s apart in the lockstep, and the reset question of two reset
    items, which Stay Online leaves the session running."""
    frame_counters_advance_together(host_bridge, joiner_bridge)
    listed = [s for s in lobby.sessions() if s.get('sessionId') == sid]
    check(len(listed) == 1 and listed[0].get('state') == 'playing' and listed[0].get('playerCount') == 2,
          'listed as playing with two players: %r' % listed)
    gap = heartbeat_gap(lobby, sid)
    check(gap is not None and 4700 <= gap <= 5600, 'heartbeats 5 s apart in the lockstep: %r ms' % gap)
    for item in ('Cold Reset', 'Cold Reset (Computer Only)'):
        reset_question(ui, item)
    frame_counters_advance_together(host_bridge, joiner_bridge, 1.0)


def join_by_deep_link_then(program, workdir, sid, host_bridge, host_token, ui, during_match, answer=None):
    """join_by_deep_link; once both play, during_match(joiner's bridge) runs (when not None)
    before the joiner quits. answer(ui, workdir, joiner_dir, host_bridge, host_token), when
    given, answers the request in place of admit_joiner."""
    joiner, bridge, joiner_dir = start_joiner(program, workdir, 'joiner', ['--join-session', sid])
    try:
        check(log_has(os.path.join(joiner_dir, 'program.log'), 'deeplink: lobby fetch OK'), 'the joiner found it')
        check(log_has(os.path.join(workdir, 'program.log'), 'awaiting host decision'), 'the host is asked')
        check(host_bridge.ok('HELLO ' + host_token)['paused'] is True, 'the host paused for the question')
        if ui is not None:
            (answer or admit_joiner)(ui, workdir, joiner_dir, host_bridge, host_token)
            if during_match is not None and not failures:
                during_match(bridge)
        check(bridge.ok('QUIT') == {'ok': True}, 'joiner QUIT')
        check(joiner.wait(30) == 0, 'joiner exit status')
    finally:
        if joiner.poll() is None:
            joiner.kill()
            joiner.wait()
        if failures:
            print(open(os.path.join(joiner_dir, 'program.log'), 'rb').read().decode('utf-8', 'replace')[-3000:])


def start_windowed_host(program, workdir, socket_path):
    """The host in the current X display with its test mode and the bridge; returns the process
    and its test-mode client."""
    return start_windowed(program, workdir, socket_path, ['--host-session', 'Bridge Test'])


def start_windowed(program, workdir, socket_path, args, settings=''):
    """The program in the current X display with its test mode, the bridge and the arguments, its
    settings folder in workdir (a program that ran before, the first run of Gaming Mode done, and
    the settings lines); returns the process and its test-mode client."""
    with open(os.path.join(workdir, 'config', 'quelvan', 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL]\n"ShownSetupWizard" = 1\n[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n' +
                settings)
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    env['XDG_CONFIG_HOME'] = os.path.join(workdir, 'config')
    env['SDL_AUDIODRIVER'] = 'dummy'
    process = testmodeclient.start_program(program, workdir, ['--bridge=unix:' + socket_path] + list(args), env=env)
    try:
        return process, testmodeclient.TestModeClient(testmodeclient.wait_for_socket(process))
    except BaseException:
        process.kill()
        process.wait()
        raise


def own_session_refused(program, workdir, sid, handle):
    """A second program under the host's nickname, in a window, started with --join-session: it
    finds the session, takes it for its own and refuses to join before anything is sent (its
    error sheet in Gaming Mode, where the deep link went; the host is never asked)."""
    own_dir, _ = second_program_folder(workdir, 'own')
    process, ui = start_windowed(program, own_dir, os.path.join(own_dir, 'o.sock'), ['--join-session', sid],
                                 '[User\\QuelvanSDL\\Netplay]\n"Handle" = "%s"\n' % handle)
    log = os.path.join(own_dir, 'program.log')
    try:
        listen, token = read_token_file(token_file_path(process.pid, own_dir), process=process)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        check(log_has(log, 'deeplink: lobby fetch OK'), 'the second program found the session')
        window = 'Online Play Error'
        try:
            ui.wait_for_item(window, 'OK')
        except testmodeclient.TestModeError as e:
            check(False, '%s; the windows drew %r' % (e, sorted({i.get('window', '') for i in ui.items()})))
        with open(log, 'rb') as f:
            text = f.read()
        check(b'joiner: StartJoin' not in text and b'joiner: WSS-only' not in text, 'no join started')
        check(not log_has(os.path.join(workdir, 'program.log'), 'awaiting host decision', timeout=1.0),
              'the host was not asked')
        check(bridge.ok('QUIT') == {'ok': True}, 'QUIT of the second program')
        check(process.wait(30) == 0, 'exit status of the second program')
    finally:
        testmodeclient.stop_program(process)
        if failures:
            print(open(log, 'rb').read().decode('utf-8', 'replace')[-3000:])


def switch_to_desktop(ui):
    """Automatic hosting shows Gaming Mode's hosted games sheet; back from it, the game browser's
    chrome leaves for the desktop."""
    ui.wait_for_item('Host Games', '<')
    ui.click('Host Games', '<')
    ui.wait_for_item('##GameBrowser', 'Exit Gaming Mode##chrome')
    ui.click('##GameBrowser', 'Exit Gaming Mode##chrome')
    ui.wait_for_item('##MainMenuBar', 'Online')


def boot_and_publish(process, workdir, lobby, xex):
    """The windowed host's bridge greeted, EXECUTABLE booted through it and published once;
    returns the bridge client and its token."""
    listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
    bridge = BridgeClient(listen)
    bridge.hello(token)
    bridge.ok('BOOT ' + xex)
    created = lobby.wait_for('POST /v1/session ')
    check(created is not None and created[3] == '201', 'one registration: %r' % created)
    return bridge, token


def publish_from_windowed_host(process, ui, workdir, lobby, xex):
    """boot_and_publish, then Gaming Mode left for the desktop."""
    bridge, token = boot_and_publish(process, workdir, lobby, xex)
    switch_to_desktop(ui)
    return bridge, token


def entry_code_digest(code):
    """The 16 bytes a Hello carries for an entry code (a model of its own of the program's
    digest: FNV-1a 64 and a multiplicative hash, each little-endian)."""
    fnv, poly, mask = 0xCBF29CE484222325, 0x9E3779B97F4A7C15, (1 << 64) - 1
    for b in code.encode():
        fnv = ((fnv ^ b) * 0x100000001B3) & mask
        poly = (poly * 1000003 + b) & mask
    return fnv.to_bytes(8, 'little') + poly.to_bytes(8, 'little')


class PeerHost:
    """tests/qvnetpeer hosting its cartridge as a private game (the entry code's digest), stepped
    every 10 ms by a thread of this process, and listed in the lobby by this process."""

    def __init__(self, peer, game, digest):
        self.process = subprocess.Popen([peer, '--host', '--game', game, '--code-digest', digest.hex()],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        self.lines = []
        self.port = 0
        for line in self.process.stdout:
            self.lines.append(line.strip())
            if line.startswith('port '):
                self.port = int(line.split()[1])
                break
        self.stopping = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()
        threading.Thread(target=self.step, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())

    def step(self):
        start = time.monotonic()
        while not self.stopping.wait(0.01):
            try:
                self.process.stdin.write('step %d\n' % int((time.monotonic() - start) * 1000))
                self.process.stdin.flush()
            except (BrokenPipeError, ValueError):
                return

    def register(self, lobby):
        """Lists the game in the lobby (private, asking for a code); its session id."""
        body = {'cartName': 'Peer Game', 'hostHandle': 'Peer', 'hostEndpoint': '127.0.0.1:%d' % self.port,
                'candidates': '127.0.0.1:%d' % self.port, 'region': 'global', 'playerCount': 1, 'maxPlayers': 2,
                'protocolVersion': 7, 'visibility': 'private', 'requiresCode': True}
        request = urllib.request.Request('http://%s:%d/v1/session' % (lobby.address, lobby.port),
                                         data=json.dumps(body).encode(), method='POST',
                                         headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=5) as r:
            return json.loads(r.read().decode())['sessionId']

    def stop(self):
        self.stopping.set()
        try:
            self.process.stdin.write('quit\n')
            self.process.stdin.close()
        except (BrokenPipeError, ValueError):
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def join_with_code(program, workdir, sid, code, outcome):
    """A program started with --join-session and --join-code; true when its log shows outcome
    within 20 s (it then quits)."""
    joiner, bridge, joiner_dir = start_joiner(program, workdir, 'joiner-' + code,
                                              ['--join-session', sid, '--join-code', code])
    log = os.path.join(joiner_dir, 'program.log')
    try:
        seen = log_has(log, outcome, timeout=20.0)
        check(bridge.ok('QUIT') == {'ok': True}, 'joiner QUIT')
        check(joiner.wait(30) == 0, 'joiner exit status')
        return seen
    finally:
        if joiner.poll() is None:
            joiner.kill()
            joiner.wait()
        if failures:
            print(open(log, 'rb').read().decode('utf-8', 'replace')[-3000:])


def start_lobby(qvlobby, workdir):
    """QVLOBBY started, and workdir's settings folder with a lobby directory of that lobby alone."""
    lobby = Lobby(qvlobby)
    config = os.path.join(workdir, 'config', 'quelvan')
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write('[test]\nname = Test\nurl = http://%s:%d/\n' % (lobby.address, lobby.port))
    return lobby


def run_entry_codes(program, qvlobby, xex, workdir):
    """A private game (tests/qvnetpeer with the digest of "1234"): the program joining by its
    deep link with a wrong code is refused with reason 7 (a bad code), with the right one it is
    let in."""
    lobby = start_lobby(qvlobby, workdir)
    build = os.path.dirname(os.path.dirname(os.path.abspath(qvlobby)))
    host = PeerHost(os.path.join(build, 'tests', 'qvnetpeer'),
                    os.path.join(os.path.dirname(os.path.abspath(xex)), 'lockgame.rom'), entry_code_digest('1234'))
    try:
        check(host.port != 0, 'the peer hosts: %r' % host.lines[-5:])
        sid = host.register(lobby)
        check(join_with_code(program, workdir, sid, '9999', '(reason code 7)'), 'a wrong code is refused (reason 7)')
        check(join_with_code(program, workdir, sid, '1234', 'joiner: Welcome accepted'), 'the right code is let in')
    finally:
        host.stop()
        lobby.stop()
        if failures:
            print('\n'.join(host.lines[-40:]))
    return 1 if failures else 0


HOST_GAMES = 'Online Play \u2014 Host Games##netplay'


def six_saved_games(xex, workdir):
    """The settings lines of six saved hosted games, each a copy of EXECUTABLE in workdir; their
    names."""
    with open(xex, 'rb') as f:
        image = f.read()
    names = ['Six Game %d' % (i + 1) for i in range(6)]
    lines = ['[User\\QuelvanSDL\\Netplay]', '"Handle" = "Sixer"', '"GameCount" = 6']
    for i, name in enumerate(names):
        path = os.path.join(workdir, 'game%d.xex' % (i + 1))
        with open(path, 'wb') as f:
            f.write(image)
        lines += ['"Game%d_id" = "%016x"' % (i, 0x5150 + i), '"Game%d_path" = "%s"' % (i, path),
                  '"Game%d_name" = "%s"' % (i, name)]
    return '\n'.join(lines) + '\n', names


def listed_titles(lobby):
    return sorted(s.get('cartName', '') for s in lobby.sessions())


def run_five_on(program, qvlobby, xex, workdir):
    """Six saved hosted games, all switched on at once by My Hosted Games' "Host all" (clicked
    through the test mode): five are published in the lobby, the sixth stays off. Switching the first off withdraws its registration; Online > Stop Hosting
    withdraws the others."""
    lobby = start_lobby(qvlobby, workdir)
    settings, names = six_saved_games(xex, workdir)
    process, ui = start_windowed(program, workdir, os.path.join(workdir, 'b.sock'), [], settings)
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        testmodeclient.choose_menu(ui, ['Online', 'Host Games...'])
        ui.wait_for_item(HOST_GAMES, 'Host all')
        check(lobby.sessions() == [], 'nothing listed while every game is off')
        ui.click(HOST_GAMES, 'Host all')
        end = time.monotonic() + 60.0
        while len(lobby.sessions()) < 5 and time.monotonic() < end:
            time.sleep(0.2)
        time.sleep(2.0)
        titles = listed_titles(lobby)
        check(titles == names[:5], 'five games listed: %r' % titles)
        lobby.wait_for('no such request', timeout=1.0)  # every request line logged so far
        creates = [line for line in lobby.lines if 'POST /v1/session ' in line]
        check(len(creates) == 5 and all(line.split()[3] == '201' for line in creates),
              'five registrations: %r' % creates)
        ui.wait_frames(4)
        # The rows' toggles in order: the sixth stays off (its row shows the limit's text, which
        # the test mode does not read back; netplayui_test checks the text).
        toggles = [i.get('checked') for i in ui.items(HOST_GAMES) if i['label'] == '##en']
        check(toggles == [True] * 5 + [False], 'five switched on, the sixth refused: %r' % toggles)
        first = [x for x in lobby.sessions() if x.get('cartName') == names[0]]
        check(len(first) == 1, 'the first game listed: %r' % first)
        if first:
            sid = first[0]['sessionId']
            ui.click(HOST_GAMES, '##en')
            check(lobby.wait_for('DELETE /v1/session/%s 204' % sid, timeout=10.0) is not None,
                  'switching the first off withdraws its registration')
            titles = listed_titles(lobby)
            check(titles == names[1:5], 'four listed after the switch-off: %r' % titles)
        # Online > Stop Hosting switches every game off: the others are withdrawn, and My Hosted
        # Games stays shown with every toggle off.
        remaining = [x['sessionId'] for x in lobby.sessions()]
        check(len(remaining) == 4, 'four listed before Stop Hosting: %r' % remaining)
        testmodeclient.choose_menu(ui, ['Online', 'Stop Hosting'])
        for sid in remaining:
            check(lobby.wait_for('DELETE /v1/session/%s 204' % sid, timeout=10.0) is not None,
                  'withdrawn by Stop Hosting: %s' % sid)
        check(lobby.sessions() == [], 'nothing listed after Stop Hosting')
        ui.wait_frames(6)
        toggles = [i.get('checked') for i in ui.items(HOST_GAMES) if i['label'] == '##en']
        check(toggles == [False] * 6, 'every game off after Stop Hosting: %r' % toggles)
        check(bridge.ok('QUIT') == {'ok': True}, 'QUIT')
        check(process.wait(30) == 0, 'exit status')
        check(lobby.sessions() == [], 'nothing listed after exit')
    finally:
        testmodeclient.stop_program(process)
        lobby.stop()
        if failures:
            print(open(os.path.join(workdir, 'program.log'), 'rb').read().decode('utf-8', 'replace')[-4000:])
    return 1 if failures else 0


def run(program, qvlobby, xex, workdir, mode=''):
    if mode == 'code':
        return run_entry_codes(program, qvlobby, xex, workdir)
    if mode == 'five':
        return run_five_on(program, qvlobby, xex, workdir)
    lobby = start_lobby(qvlobby, workdir)
    socket_path = os.path.join(workdir, 'b.sock')
    ui = None
    if mode == 'window':
        process, ui = start_windowed_host(program, workdir, socket_path)
    else:
        process = start_program(program, workdir, 'unix:' + socket_path, args=['--host-session', 'Bridge Test'])
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        time.sleep(1.0)
        check(lobby.wait_for('POST /v1/session ', timeout=1.0) is None, 'nothing published before a game boots')
        bridge.ok('BOOT ' + xex)
        created = lobby.wait_for('POST /v1/session ')
        check(created is not None and created[3] == '201', 'one registration: %r' % created)
        if ui is not None:
            switch_to_desktop(ui)
        sessions = lobby.sessions()
        check(len(sessions) == 1, 'one listed session: %r' % sessions)
        if sessions:
            s = sessions[0]
            check(s.get('cartName') == 'Bridge Test', 'title %r' % s.get('cartName'))
            check(s.get('state') == 'waiting', 'state %r' % s.get('state'))
            check(s.get('region') == 'global' and s.get('protocolVersion') == 7, 'region, protocol %r' % s)
            sid = s.get('sessionId', '')
            first = lobby.wait_for('/v1/session/%s/heartbeat 200' % sid)
            check(first is not None, 'a heartbeat')
            second = None
            if first:
                lobby.lines.clear()
                second = lobby.wait_for('/v1/session/%s/heartbeat 200' % sid, timeout=10.0)
            check(second is not None, 'a second heartbeat')
            if first and second:
                gap = int(second[0]) - int(first[0])
                check(2700 <= gap <= 3600, 'heartbeats 3 s apart while waiting for a joiner: %d ms' % gap)
            if mode == 'own':
                own_session_refused(program, workdir, sid, s.get('hostHandle', ''))
            elif ui is not None:
                join_by_deep_link_then(program, workdir, sid, bridge, token, ui,
                                       lambda joiner: match_checks(ui, lobby, sid, bridge, joiner))
            else:
                join_by_deep_link(program, workdir, sid, bridge, token)
            if ui is not None:
                # After the match the host lists the game again.
                end = time.monotonic() + 30.0
                while time.monotonic() < end:
                    sessions = lobby.sessions()
                    if len(sessions) == 1 and sessions[0].get('sessionId') != sid and \
                            sessions[0].get('state') == 'waiting':
                        break
                    time.sleep(0.2)
                check(len(sessions) == 1 and sessions[0].get('sessionId') != sid, 'listed again: %r' % sessions)
                check(lobby.wait_for('DELETE /v1/session/%s 204' % sid, timeout=5.0) is not None,
                      'the match\'s registration withdrawn')
        check(bridge.ok('QUIT') == {'ok': True}, 'QUIT')
        check(process.wait(30) == 0, 'exit status')
        if sessions:
            check(lobby.wait_for('DELETE /v1/session/%s 204' % sessions[0].get('sessionId')) is not None,
                  'withdrawn at exit')
            check(lobby.sessions() == [], 'nothing listed after exit')
    finally:
        end_program(process, workdir, failures)
        lobby.stop()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(run(*sys.argv[1:6]))
