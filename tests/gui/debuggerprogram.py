#!/usr/bin/python3
"""What the window checks of the debugger's panes share (python3 with PIL): the emulator program
started with its test mode and bridge on one display back end, the executable
tests/gui/roms/dbgpanes.s booted and stopped at its Idle loop with the debugger open, window
screenshots, pointer and keyboard input through xdotool, and the checks' report.

    with DebuggerProgram(program, workdir, xex, lbl, backend) as p:
        p.ui.click(...); p.bridge.ok(...); check(...)
    sys.exit(report(run, sys.argv[1:]))
"""
import os
import subprocess
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import TestModeClient, TestModeError, start_program, wait_for_socket  # noqa: E402
from bridgeclient import BridgeClient, read_token_file, token_file_path  # noqa: E402
from bridgedebug_check import read_labels, wait_for_stop  # noqa: E402
import debuggerpanes_check  # noqa: E402
from debuggerpanes_check import choose, wait_for_byte, xdotool  # noqa: E402

GO, MARK = 0x0681, 0x0682
# The window pictures of debuggerpanes_check report here too.
failures = debuggerpanes_check.failures


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def window_id(pid):
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True,
                         text=True).stdout.split()
    if not ids:
        raise TestModeError('no window of process %d' % pid)
    return ids[0]


class DebuggerProgram:
    """The program on the back end ("opengl", or "sdlrenderer": OpenGL kept from loading) with the
    executable booted, the debugger enabled and the pane of the path under Debug > Window open;
    stop() halts it at Idle."""

    def __init__(self, program, workdir, xex, lbl, backend, pane_path):
        self.workdir = workdir
        self.labels = read_labels(lbl)
        env = dict(os.environ)
        env['TMPDIR'] = workdir
        if backend == 'sdlrenderer':
            env['SDL_OPENGL_LIBRARY'] = os.path.join(workdir, 'missing-libGL.so')
        spec = 'unix:' + os.path.join(workdir, 'b.sock')
        self.process = start_program(program, workdir, ['--bridge=' + spec], env=env)
        self.pid = self.process.pid
        self.ui = self.bridge = None
        try:
            listen, token = read_token_file(token_file_path(self.pid, workdir), process=self.process)
            self.ui = TestModeClient(wait_for_socket(self.process))
            self.bridge = BridgeClient(listen)
            self.bridge.hello(token)
            self.pointer_away()
            self.bridge.ok('BOOT ' + xex)
            check(wait_for_byte(self.bridge, MARK, 0xA5), 'the executable marked $%04x' % MARK)
            choose(self.ui, 'Debug', ['Enable Debugger'])
            self.ui.wait_frames(6)
            choose(self.ui, 'Debug', ['Window'] + pane_path)
            self.ui.wait_frames(6)
        except BaseException:
            self.kill()
            raise

    def __enter__(self):
        return self

    def __exit__(self, kind, *rest):
        if kind is None:
            self.bridge.ok('QUIT')
            check(self.process.wait(timeout=120) == 0, 'exit status after QUIT')
            self.ui.close()
            self.bridge.close()
        self.kill()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def stop_at_idle(self):
        """A breakpoint at Idle and the stop there; the breakpoint's reply."""
        bp = self.bridge.ok('BP_SET $%04x' % self.labels['Idle'])
        check(wait_for_stop(self.bridge, self.labels['Idle']), 'stopped at Idle')
        self.ui.wait_frames(10)
        return bp

    def go(self, value):
        """$0681 set to the value and the machine let go (F8)."""
        self.bridge.ok('POKE $%x %d' % (GO, value))
        xdotool(self.pid, 'key', 'F8')

    def wait_stopped(self, seconds=20.0):
        """The registers once the cycle counter stands still; None when it never did."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            first = self.bridge.ok('REGS')
            time.sleep(0.2)
            again = self.bridge.ok('REGS')
            if first['cycles'] == again['cycles']:
                return again
        return None

    def window_shot(self, title):
        """The window's part of the next frame as an RGB picture, and the window's rectangle."""
        shot = os.path.join(self.workdir, 'shot.bmp')
        if os.path.exists(shot):
            os.remove(shot)
        window = self.ui.ok('query_window "%s"' % title)
        self.ui.ok('screenshot "%s"' % shot)
        self.ui.wait_frames(3)
        if not os.path.exists(shot) or not window.get('visible'):
            raise TestModeError('no frame saved for ' + title)
        box = (int(window['x']), int(window['y']), int(window['x'] + window['w']), int(window['y'] + window['h']))
        return Image.open(shot).convert('RGB').crop(box), window

    def pointer_away(self):
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)

    def pointer(self, x, y, *actions):
        """The pointer to (x, y) of the program's window, then the xdotool actions."""
        subprocess.run(['xdotool', 'mousemove', '--window', window_id(self.pid), str(int(x)), str(int(y))] +
                       list(actions), check=True)

    def context_menu(self, x, y, path):
        """A right click at (x, y) and the items of the path in the menu it opens."""
        self.pointer(x, y, 'click', '3')
        for label in path:
            self.ui.wait_for_item('##', label, frames=120)
            self.ui.click('##', label)
            self.ui.wait_frames(6)
        self.pointer_away()
        self.ui.wait_frames(6)

    def enter_text(self, window, label, text):
        """The field's text replaced by the text (empty: cleared), then Enter."""
        self.ui.click(window, label)
        self.ui.wait_frames(4)
        # Ctrl is held across drawn frames: the key events a frame takes in all read the
        # modifiers as they stand after the last of them, so a Ctrl+A that one slow frame (a
        # loaded host) takes in whole is seen without Ctrl, and the text is not selected.
        xdotool(self.pid, 'keydown', 'ctrl')
        self.ui.wait_frames(2)
        xdotool(self.pid, 'key', 'a')
        self.ui.wait_frames(2)
        xdotool(self.pid, 'keyup', 'ctrl')
        self.ui.wait_frames(2)
        xdotool(self.pid, 'key', 'BackSpace')
        if text:
            xdotool(self.pid, 'type', '--delay', '30', text)
        self.ui.wait_frames(2)
        xdotool(self.pid, 'key', '--delay', '150', 'Return')
        self.ui.wait_frames(8)


def report(run, args):
    """Runs the check with the command line's arguments; 0 when every check held."""
    try:
        run(*args)
    except (TestModeError, OSError, subprocess.TimeoutExpired, KeyError, ValueError) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0
