#!/usr/bin/python3
"""A client of the emulator's test-mode server, for window tests (python3 stdlib only).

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
import socket
import subprocess
import time


class TestModeError(Exception):
    """A reply that failed ("ok": false) where success was expected, or a broken connection."""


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


class TestModeClient:
    """One connection to the server. Replies are read with Python's strict JSON reader."""

    def __init__(self, path, timeout=60.0):
        self.timeout = timeout
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.pending = b''

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None

    def send_raw(self, data):
        """Sends bytes as they are (several lines in one write, or no line end at all)."""
        self.sock.sendall(data if isinstance(data, bytes) else data.encode('utf-8'))

    def read_line(self):
        """The next reply line without its LF; raises TestModeError when the server closed first."""
        deadline = time.monotonic() + self.timeout
        while b'\n' not in self.pending:
            if time.monotonic() > deadline:
                raise TestModeError('no reply within %g s' % self.timeout)
            try:
                chunk = self.sock.recv(1 << 20)
            except ConnectionResetError:
                chunk = b''
            if not chunk:
                raise TestModeError('connection closed by the server')
            self.pending += chunk
        line, self.pending = self.pending.split(b'\n', 1)
        return line

    def reply(self):
        """The next reply as a dict; the bytes must be UTF-8 and the text strict JSON."""
        return json.loads(self.read_line().decode('utf-8', errors='strict'))

    def command(self, line):
        """Sends one command line and returns its reply (successful or not)."""
        self.send_raw(line + '\n')
        return self.reply()

    def ok(self, line):
        """The reply of a command that must succeed."""
        reply = self.command(line)
        if reply.get('ok') is not True:
            raise TestModeError('%s: %s' % (line.split(' ', 1)[0], reply.get('error')))
        return reply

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


def quote(text):
    """An argument as the server reads it: in double quotes (which it cannot contain)."""
    if '"' in text:
        raise ValueError('an argument cannot hold a double quote: %r' % text)
    return '"%s"' % text
