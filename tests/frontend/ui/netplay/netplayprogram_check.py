#!/usr/bin/python3
"""The program's online play, end to end against our own lobby (python3 stdlib only).

    netplayprogram_check.py PROGRAM QVLOBBY EXECUTABLE WORKDIR [window]

Starts QVLOBBY on a loopback address of this process's own with its request log, and PROGRAM
(--headless, the bridge on a Unix socket, --host-session "Bridge Test") with a lobby.ini that
names only that lobby. Boots EXECUTABLE through the bridge and checks that the program then
publishes it (one registration, listed with the title, waiting), keeps it alive with a heartbeat
every 3 s while it waits for a joiner, that a second program started with --join-session finds it
and asks to join (the host's machine paused for the question), and that the host withdraws it
when QUIT ends the program. With "window" the host runs in the current X display with its test
mode instead of --headless: its join requests window lists the joiner with Allow and Deny (no
"Deny all" for one request), a click on Allow admits the joiner and both programs enter
lockstep. Exits 0 when every check held.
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


def join_by_deep_link(program, workdir, sid, host_bridge, host_token, ui=None, answer=None):
    """A second program started with --join-session: it looks the session up and asks to join;
    the host is asked (its machine paused while the question is open). With the host's test-mode
    client the host allows the join, or answer(ui, workdir, joiner_dir, host_bridge, host_token)
    answers it."""
    joiner_dir = os.path.join(workdir, 'joiner')
    config = os.path.join(joiner_dir, 'config', 'quelvan')
    os.makedirs(config, mode=0o700)
    with open(os.path.join(workdir, 'config', 'quelvan', 'lobby.ini')) as f:
        lobby_ini = f.read()
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write(lobby_ini)
    with open(os.path.join(config, 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n')
    joiner = start_program(program, joiner_dir, 'unix:' + os.path.join(joiner_dir, 'j.sock'),
                           args=['--join-session', sid])
    try:
        listen, token = read_token_file(token_file_path(joiner.pid, joiner_dir), process=joiner)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        check(log_has(os.path.join(joiner_dir, 'program.log'), 'deeplink: lobby fetch OK'), 'the joiner found it')
        check(log_has(os.path.join(workdir, 'program.log'), 'awaiting host decision'), 'the host is asked')
        check(host_bridge.ok('HELLO ' + host_token)['paused'] is True, 'the host paused for the question')
        if ui is not None:
            (answer or admit_joiner)(ui, workdir, joiner_dir, host_bridge, host_token)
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
    with open(os.path.join(workdir, 'config', 'quelvan', 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL]\n"ShownSetupWizard" = 1\n[User\\QuelvanSDL\\Mobile]\n"FirstRunComplete" = 1\n')
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    env['XDG_CONFIG_HOME'] = os.path.join(workdir, 'config')
    env['SDL_AUDIODRIVER'] = 'dummy'
    process = testmodeclient.start_program(program, workdir, ['--bridge=unix:' + socket_path, '--host-session',
                                                              'Bridge Test'], env=env)
    try:
        return process, testmodeclient.TestModeClient(testmodeclient.wait_for_socket(process))
    except BaseException:
        process.kill()
        process.wait()
        raise


def switch_to_desktop(ui):
    """Automatic hosting shows Gaming Mode's game browser; its chrome leaves for the desktop."""
    ui.wait_for_item('##GameBrowser', 'Exit Gaming Mode##chrome')
    ui.click('##GameBrowser', 'Exit Gaming Mode##chrome')
    ui.wait_for_item('##MainMenuBar', 'Online')


def run(program, qvlobby, xex, workdir, mode=''):
    lobby = Lobby(qvlobby)
    config = os.path.join(workdir, 'config', 'quelvan')
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, 'lobby.ini'), 'w') as f:
        f.write('[test]\nname = Test\nurl = http://%s:%d/\n' % (lobby.address, lobby.port))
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
            join_by_deep_link(program, workdir, sid, bridge, token, ui)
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
