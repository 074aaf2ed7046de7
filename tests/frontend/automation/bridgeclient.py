#!/usr/bin/python3
"""A client of the emulator's bridge server, for end-to-end tests (python3 stdlib only).

The program started with --bridge (or --bridge=SPEC) writes a token file named
"quelvan-bridge-<pid>.token" into the first non-empty of $TMPDIR, $TEMP and $TMP (else /tmp):
its first line is where the server listens ("tcp:127.0.0.1:N" or "unix:PATH"), its second the
session token. A client connects, sends "HELLO <token>" and then one command per line; every
reply is one JSON object on one line.

    program = start_program(build + '/frontend/QuelvanSDL', workdir, 'unix:%s/b.sock' % workdir)
    spec, token = read_token_file(token_file_path(program.pid, workdir))
    with BridgeClient(spec) as bridge:
        bridge.hello(token)
        ram = bridge.memdump(0x600, 256)
"""
import base64
import json
import os
import socket
import subprocess
import time


class BridgeError(Exception):
    """A reply that failed ("ok": false) where success was expected, or a broken connection."""


def read_labels(path):
    """ld65's label file ("al 00C01F .main" lines) as a name -> address map."""
    labels = {}
    with open(path) as f:
        for line in f:
            _, address, name = line.split()
            labels[name[1:]] = int(address, 16)
    return labels


def token_file_path(pid, tmpdir=None):
    """Where the program of that process id writes its token file (tmpdir: its TMPDIR)."""
    folder = tmpdir
    if folder is None:
        folder = next((os.environ[n] for n in ('TMPDIR', 'TEMP', 'TMP') if os.environ.get(n)), '/tmp')
    return '%s/quelvan-bridge-%d.token' % (folder, pid)


def read_token_file(path, timeout=120.0, process=None):
    """(spec, token) once the file holds both lines; raises after the timeout or when the process
    ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise BridgeError('the program ended (status %d) before writing %s' % (process.returncode, path))
        try:
            with open(path, 'r', encoding='ascii') as f:
                lines = f.read().split('\n')
            if len(lines) >= 3 and lines[0] and lines[1]:
                return lines[0], lines[1]
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise BridgeError('no token file at %s' % path)


def start_program(program, workdir, spec, args=(), env=None, log_name='program.log'):
    """Starts the emulator without any display (--headless) and with the bridge on spec; its
    settings, token file and log live in workdir. Returns the subprocess.Popen."""
    child_env = dict(os.environ if env is None else env)
    child_env['TMPDIR'] = workdir
    child_env['XDG_CONFIG_HOME'] = os.path.join(workdir, 'config')
    child_env.pop('DISPLAY', None)
    # SDL, Mesa and X keep memory until exit; the sanitizer build would report it as leaks.
    child_env['ASAN_OPTIONS'] = 'detect_leaks=0'
    log = open(os.path.join(workdir, log_name), 'wb')
    bridge = '--bridge' if spec is None else '--bridge=' + spec
    return subprocess.Popen([program, '--headless', bridge] + list(args), env=child_env, stdout=log,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def end_program(process, workdir, failures):
    """The end of a check script: kills the program if it still runs and, when a check failed,
    prints the end of its log (workdir/program.log)."""
    if process.poll() is None:
        process.kill()
        process.wait()
    if failures:
        print(open(os.path.join(workdir, 'program.log'), 'rb').read().decode('utf-8', 'replace')[-4000:])


class BridgeClient:
    """One connection to the server. Replies are read with Python's strict JSON reader."""

    def __init__(self, spec, timeout=60.0):
        self.timeout = timeout
        if spec.startswith('unix:'):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            address = spec[5:]
        elif spec.startswith('tcp:'):
            host, port = spec[4:].rsplit(':', 1)
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            address = (host, int(port))
        else:
            raise BridgeError('unknown spec ' + spec)
        self.sock.settimeout(timeout)
        # A Unix socket's path appears at bind, a moment before the server listens: a refused
        # connection then is retried, on a new socket, for a bounded time.
        deadline = time.monotonic() + min(timeout, 10.0)
        while True:
            try:
                self.sock.connect(address)
                break
            except ConnectionRefusedError:
                if not spec.startswith('unix:') or time.monotonic() >= deadline:
                    raise
                self.sock.close()
                time.sleep(0.05)
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.settimeout(timeout)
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
        """The next reply line without its LF; raises BridgeError when the server closed first."""
        deadline = time.monotonic() + self.timeout
        while b'\n' not in self.pending:
            if time.monotonic() > deadline:
                raise BridgeError('no reply within %g s' % self.timeout)
            try:
                chunk = self.sock.recv(1 << 20)
            except ConnectionResetError:
                chunk = b''
            if not chunk:
                raise BridgeError('connection closed by the server')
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
            raise BridgeError('%s: %s' % (line.split(' ', 1)[0], reply.get('error')))
        return reply

    def hello(self, token):
        return self.ok('HELLO ' + token)

    def peek(self, address, length=1):
        return bytes.fromhex(self.ok('PEEK $%x %d' % (address, length))['data'])

    def memdump(self, address, length):
        return base64.b64decode(self.ok('MEMDUMP $%x %d' % (address, length))['data'], validate=True)

    def memload(self, address, data):
        return self.ok('MEMLOAD $%x %s' % (address, base64.b64encode(data).decode('ascii')))

    def is_closed(self, timeout=10.0):
        """True once the server has closed the connection (replies before that are discarded)."""
        deadline = time.monotonic() + timeout
        self.sock.settimeout(0.2)
        try:
            while time.monotonic() < deadline:
                try:
                    if not self.sock.recv(1 << 20):
                        return True
                except socket.timeout:
                    continue
                except ConnectionResetError:
                    return True
            return False
        finally:
            self.sock.settimeout(self.timeout)
