#!/usr/bin/python3
"""A client of the emulator's test-mode server, for window tests (python3 stdlib only; the line
client itself is the bridge's, tests/frontend/automation/bridgeclient.py).

The program started with --test-mode listens on the Unix socket "/tmp/quelvan-test-<pid>.sock"
(mode 0600, this user only, one client at a time). A client sends one command per line and reads
one JSON object per reply line; "wait_frames" answers only once that many UI frames have been
drawn, and holds back the lines after it until then.

    program = start_program(build + '/frontend/QuelvanSDL', workdir)
    with TestModeClient(wait_for_socket(program)) as ui:
        ui.ok('open_dialog About')
        ui.wait_frames(2)
        item = ui.find_item('About QuelvanSDL', 'OK')
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'frontend', 'automation'))
from bridgeclient import BridgeClient, BridgeError, read_token_file, token_file_path  # noqa: E402


# The server's lines are read as the bridge's client reads its own: one command per line, one
# strict JSON object per reply line.
TestModeError = BridgeError


def socket_path(pid):
    """Where the program of that process id listens."""
    return '/tmp/quelvan-test-%d.sock' % pid


def start_program(program, workdir, args=(), env=None, log_name='program.log'):
    """Starts the emulator in the current X display with --test-mode (and the further arguments);
    its log goes to workdir. The settings folder is the caller's (XDG_CONFIG_HOME). Returns the
    subprocess.Popen."""
    child_env = dict(os.environ if env is None else env)
    # SDL, Mesa and X keep memory until exit; the sanitizer build would report it as leaks.
    child_env['ASAN_OPTIONS'] = 'detect_leaks=0'
    log = open(os.path.join(workdir, log_name), 'wb')
    return subprocess.Popen([program, '--test-mode'] + list(args), env=child_env, stdout=log,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def wait_for_socket(process, timeout=120.0):
    """The socket path once the program of the subprocess listens; raises after the timeout or
    when the program ends first."""
    path = socket_path(process.pid)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise TestModeError('the program ended (status %d) before listening' % process.returncode)
        if os.path.exists(path):
            return path
        time.sleep(0.05)
    raise TestModeError('nothing listens on ' + path)


class TestModeClient(BridgeClient):
    """One connection to the server (send_raw, read_line, reply, command and ok as the bridge's
    client has them; a failed "ok" raises TestModeError)."""

    def __init__(self, path, timeout=60.0):
        super().__init__('unix:' + path, timeout)

    def wait_frames(self, count=1):
        """Returns once the server has drawn that many more UI frames."""
        return self.ok('wait_frames %d' % count)

    def state(self):
        return self.ok('query_state')['state']

    def items(self, window_filter=''):
        return self.ok('list_items ' + quote(window_filter) if window_filter else 'list_items')['items']

    def find_item(self, window, label):
        """The item of the last frame with that label in a window whose name contains window, or
        None."""
        return next((i for i in self.items(window) if i['label'] == label), None)

    def wait_for_item(self, window, label, frames=600):
        """The item once a frame has drawn it (up to that many frames); raises otherwise."""
        for _ in range(frames):
            item = self.find_item(window, label)
            if item is not None:
                return item
            self.wait_frames(1)
        raise TestModeError('no item %r in %r' % (label, window))

    def click(self, window, label):
        return self.ok('click %s %s' % (quote(window), quote(label)))


def start_with_bridge(program, workdir, env=None):
    """Starts the program with the test mode and the bridge on WORKDIR/b.sock (temporary files in
    workdir, no sound device); returns the process, its test-mode client and its bridge client,
    greeted. The process is killed when it does not get that far."""
    env = dict(os.environ if env is None else env)
    env['TMPDIR'] = workdir
    env['SDL_AUDIODRIVER'] = 'dummy'
    process = start_program(program, workdir, ['--bridge=unix:' + os.path.join(workdir, 'b.sock')], env=env)
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        ui = TestModeClient(wait_for_socket(process))
        bridge = BridgeClient(listen)
        bridge.hello(token)
        return process, ui, bridge
    except BaseException:
        process.kill()
        process.wait()
        raise


def stop_program(process):
    """Kills the program when it still runs (a check stopped early) and waits for its end."""
    if process.poll() is None:
        process.kill()
        process.wait()


def choose_menu(ui, path):
    """Clicks through the menu bar's menu path[0] and then the items of path[1:]."""
    window = '##MainMenuBar'
    for label in path:
        ui.wait_for_item(window, label)
        ui.click(window, label)
        ui.wait_frames(4)
        window = '##Menu'


def stand_in_zenity(workdir, answer, env):
    """Puts a zenity that answers every dialog with the path answer first in env's PATH (the file
    dialogs are zenity's when it is in PATH)."""
    stub = os.path.join(workdir, 'bin')
    os.makedirs(stub, exist_ok=True)
    with open(os.path.join(stub, 'zenity'), 'w') as f:
        f.write('#!/bin/sh\necho "%s"\n' % answer)
    os.chmod(os.path.join(stub, 'zenity'), 0o755)
    env['PATH'] = stub + os.pathsep + env.get('PATH', '')


def compare_with_golden(cut, golden):
    """A picture cut from a screenshot against its reviewed golden (ImageMagick, 10% fuzz): None
    when they agree, else what differs. With QV_GUI_UPDATE_GOLDENS set the cut becomes the
    golden instead."""
    if os.environ.get('QV_GUI_UPDATE_GOLDENS'):
        subprocess.run(['cp', cut, golden], check=True)
        print('wrote ' + golden, flush=True)
        return None
    result = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '10%', cut, golden, 'null:'],
                            capture_output=True, text=True)
    try:
        count = int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        count = None
    return None if count == 0 else '%s differs from %s in %s pixels' % (cut, golden, count)


def write_game_library(config, games, disks, settings=''):
    """The settings file of the folder config (the setup wizard seen, the further settings lines,
    the game library's source: the games folder) and the library's cache file gamelibrary.json
    with one game, "Quest", of the disks (label: path) as a scan of the folder finds it (variants
    by label, descending)."""
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL]\n"ShownSetupWizard" = 1\n' + settings +
                '[User\\QuelvanSDL\\GameLibrary]\n"SourceCount" = 1\n"Source0.Path" = "%s"\n'
                '"Source0.IsArchive" = 0\n"Source0.IsFile" = 0\n' % games)
    variants = [{'path': path, 'archivePath': '', 'type': 'disk', 'fileSize': os.path.getsize(path),
                 'modTime': 0, 'label': label} for label, path in sorted(disks.items(), reverse=True)]
    cache = {'version': 2, 'lastScanTime': 0, 'scannedSources': [],
             'games': [{'displayName': 'Quest', 'artPath': '', 'lastPlayed': 0, 'playCount': 0,
                        'variants': variants}]}
    with open(os.path.join(config, 'gamelibrary.json'), 'w') as f:
        json.dump(cache, f)


def settings_values(path, section):
    """The (name, value) pairs of one section ("[User\\QuelvanSDL\\UI]") of a settings file, in file
    order, the quotes around the names kept."""
    values = []
    current = None
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            line = line.strip()
            if line.startswith('['):
                current = line
            elif current == section and '=' in line:
                name, value = line.split('=', 1)
                values.append((name.strip(), value.strip()))
    return values


def write_quest_disks(games, model):
    """The library game's two DOS 2 disks in the folder games, "Quest - Disk 1.atr" holding
    SIDE1.TXT and "Quest - Disk 2.atr" holding SIDE2.TXT (model: tests/media/dosfs_model); their
    paths by variant label."""
    disks = {}
    for side in (1, 2):
        path = os.path.join(games, 'Quest - Disk %d.atr' % side)
        writer = model.Dos2Writer(128, 720, 'dos2')
        writer.add_file('SIDE%d.TXT' % side, b'SIDE %d\x9b' % side)
        writer.finish(path)
        disks['Disk %d, ATR' % side] = path
    return disks


def explored_disk(ui, window, want):
    """Opens the Disk Explorer from the drive menu ("+") of the first drive in the Disk drives
    window; the explorer's labels once the file want shows, None when it never does."""
    ui.click(window, '+')
    ui.wait_for_item('##Popup', 'Explore disk...')
    ui.click('##Popup', 'Explore disk...')
    try:
        ui.wait_for_item('Disk Explorer', want)
    except TestModeError:
        return None
    return [i['label'] for i in ui.items('Disk Explorer')]


def write_atr(path, sectors):
    """A 720-sector single-density disk whose first sectors are the given bytes."""
    body = sectors + bytes(720 * 128 - len(sectors))
    paragraphs = len(body) // 16
    header = bytes([0x96, 0x02, paragraphs & 0xFF, (paragraphs >> 8) & 0xFF, 128, 0,
                    (paragraphs >> 16) & 0xFF]) + bytes(9)
    with open(path, 'wb') as f:
        f.write(header + body)


def window_picture_difference(ui, workdir, window, golden):
    """The window's part of the next frame against its golden (compare_with_golden): None when
    they agree, else what differs or that no frame was saved."""
    rect = ui.ok('query_window "%s"' % window)
    return picture_difference(ui, workdir, (rect['x'], rect['y'], rect['w'], rect['h']), golden)


def picture_difference(ui, workdir, rect, golden):
    """The part (x, y, w, h; pixels, rounded) of the next frame against its golden, as
    window_picture_difference."""
    shot = os.path.join(workdir, 'shot.bmp')
    if os.path.exists(shot):
        os.remove(shot)
    ui.ok('screenshot "%s"' % shot)
    ui.wait_frames(3)
    if not wait_until(lambda: os.path.exists(shot), 10):
        return 'no frame saved for ' + golden
    cut = os.path.join(workdir, os.path.basename(golden))
    x, y, w, h = (int(round(v)) for v in rect)
    subprocess.run(['convert', shot, '-crop', '%dx%d+%d+%d' % (w, h, x, y), '+repage', cut], check=True)
    return compare_with_golden(cut, golden)


def quote(text):
    """An argument as the server reads it: in double quotes (which it cannot contain)."""
    if '"' in text:
        raise ValueError('an argument cannot hold a double quote: %r' % text)
    return '"%s"' % text


def xdotool(pid, *args):
    """Activates the window of the process and runs xdotool with the arguments (keys, typing)."""
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    if not ids:
        raise TestModeError('no window of process %d' % pid)
    subprocess.run(['xdotool', 'windowactivate', '--sync', ids[0]], check=False)
    subprocess.run(['xdotool'] + list(args), check=True)


def wait_until(condition, seconds=20.0):
    """Whether condition() held within the time, polled every 50 ms."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


class Checks:
    """The failed checks of one window check script, printed as they fail."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            print('FAILED: ' + what, flush=True)

    def run(self, body, *args):
        """Runs body(*args), a stop by an error counting as a failure; the script's exit status."""
        try:
            body(*args)
        except (TestModeError, OSError, subprocess.SubprocessError, ValueError) as e:
            self(False, 'stopped: %s' % e)
        if self.failures:
            print('%d checks failed' % len(self.failures))
            return 1
        return 0
