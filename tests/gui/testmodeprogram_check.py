#!/usr/bin/python3
"""The emulator program in a real window driven through its test-mode server (python3 stdlib
only, with ImageMagick's compare and convert for the screenshot).

    testmodeprogram_check.py PROGRAM WORKDIR GOLDEN ui|bridge

Runs PROGRAM --test-mode in the current X display (the caller has pointed XDG_CONFIG_HOME at a
settings folder of its own). "ui": a dialog opened by name and seen in the state, a check box
clicked, two clicks answered by the wait of the second release, three commands in one write,
escaped replies, the dialog names' case, a screenshot of the About dialog over the booted system
compared with GOLDEN (QV_GUI_UPDATE_GOLDENS=1 writes it after a settle time), a client leaving
during a wait and the next one served, and the exit question answered by a click, after which
the program ends with status 0 and removes its socket. "bridge": the program also runs the
bridge (--bridge on a Unix socket in WORKDIR); System > Cold Reset clicked through the test mode
resumes the machine the bridge paused and restarts the OS's real-time clock, as the bridge's
REGS and PEEK show; QUIT ends it. Exits 0 when every check held; prints what failed otherwise.
"""
import os
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import (Checks, TestModeClient, TestModeError, start_program, wait_for_socket)  # noqa: E402
from bridgeclient import BridgeClient, read_token_file, token_file_path  # noqa: E402

check = Checks()
failures = check.failures


def checkbox(ui, window, label):
    item = ui.wait_for_item(window, label)
    check(item['type'] == 'checkbox', '%s is listed as %s' % (label, item['type']))
    return item['checked']


def differing_pixels(shot, golden):
    """ImageMagick's count of pixels that differ by more than 10 %; None when it gives none."""
    result = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '10%', shot, golden, 'null:'],
                            capture_output=True, text=True)
    try:
        return int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        return None


def screenshot(ui, path):
    """The next frame saved to path (BMP data, whatever the name), answered once it is there."""
    if os.path.exists(path):
        os.remove(path)
    check(ui.ok('screenshot "%s"' % path) == {'ok': True, 'path': path}, 'screenshot reply')
    ui.wait_frames(2)
    check(os.path.exists(path), 'no frame saved at ' + path)


def check_screenshot(ui, workdir, golden):
    """The About dialog over the booted system's idle screen: retaken until it matches the golden
    (the system needs some seconds to boot, more under the sanitizers) or a minute has passed."""
    shot = os.path.join(workdir, 'about.bmp')
    limit = 2000
    if os.environ.get('QV_GUI_UPDATE_GOLDENS'):
        time.sleep(20)
        screenshot(ui, shot)
        subprocess.run(['convert', shot, golden], check=True)
        print('wrote ' + golden, flush=True)
        return
    deadline = time.monotonic() + 60
    while True:
        screenshot(ui, shot)
        count = differing_pixels(shot, golden)
        if (count is not None and count < limit) or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    subprocess.run(['convert', shot, os.path.join(workdir, 'about.png')])
    check(count is not None and count < limit, 'screenshot differs from %s in %s pixels' % (golden, count))


def run_ui(program, workdir, golden):
    process = start_program(program, workdir)
    path = wait_for_socket(process)
    try:
        st = os.stat(path)
        check(stat.S_ISSOCK(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600, 'socket mode %o' % st.st_mode)
        ui = TestModeClient(path)
        check(ui.command('ping') == {'ok': True}, 'ping')

        # A dialog opened by name is drawn from the next frame on.
        ui.ok('open_dialog About')
        ui.wait_frames(2)
        state = ui.state()
        check(state['dialogs']['About'] is True, 'About flag after open_dialog')
        about = [w for w in state['windows'] if w['name'] == 'About QuelvanSDL']
        check(len(about) == 1 and about[0]['w'] == 440 and about[0]['h'] == 280, 'About window %r' % about)
        check(list(state['sim']) == ['running', 'paused', 'turbo', 'hardwareMode'], 'sim %r' % state['sim'])
        check(ui.command('open_dialog systemconfig') == {'ok': False, 'error': 'unknown dialog: systemconfig'},
              'lower-case dialog name')
        # A client's bytes come back as strict JSON: control characters escaped, bad UTF-8
        # replaced.
        ui.send_raw(b'open_dialog Bad\x01\x1f\x7f\xc3\n')
        reply = ui.reply()
        check(reply == {'ok': False, 'error': 'unknown dialog: Bad\x01\x1f\x7f\ufffd'}, 'escaped reply %r' % reply)

        # Three commands in one write, answered in order.
        ui.send_raw('ping\nlist_dialogs\nquery_window "About QuelvanSDL"\n')
        replies = [ui.reply() for _ in range(3)]
        check(replies[0] == {'ok': True}, 'first of three %r' % replies[0])
        check(len(replies[1].get('dialogs', [])) == 24 and replies[1]['dialogs'][3] == 'About', 'second of three')
        check(replies[2].get('visible') is True and replies[2].get('w') == 440, 'third of three %r' % replies[2])

        check_screenshot(ui, workdir, golden)
        ui.ok('close_dialog About')

        # One check box clicked: after six frames its item shows the other state.
        ui.ok('open_dialog AudioOptions')
        ui.wait_frames(2)
        before = checkbox(ui, 'Audio Options', 'Show debug info')
        ui.click('Audio Options', 'Show debug info')
        ui.wait_frames(6)
        check(checkbox(ui, 'Audio Options', 'Show debug info') is (not before), 'check box after a click')
        ui.ok('close_dialog AudioOptions')

        # Two clicks take six frames; the wait of six after them answers in the frame of the second
        # release, so the frame it reports has the first change and not yet the second.
        ui.ok('open_dialog DisplaySettings')
        ui.wait_frames(2)
        first = checkbox(ui, 'Display Settings', 'Show Indicators')
        second = checkbox(ui, 'Display Settings', 'Auto-Hide Mouse Pointer')
        ui.send_raw('click "Display Settings" "Show Indicators"\nclick "Display Settings" "Auto-Hide Mouse Pointer"\n'
                    'wait_frames 6\nlist_items "Display Settings"\nwait_frames 1\nlist_items "Display Settings"\n')
        replies = [ui.reply() for _ in range(6)]
        check(all(r.get('ok') is True for r in replies), 'two clicks and the waits %r' % replies[:3])
        flags = [{i['label']: i.get('checked') for i in r['items']} for r in (replies[3], replies[5])]
        check(flags[0]['Show Indicators'] is (not first) and flags[0]['Auto-Hide Mouse Pointer'] is second,
              'the frame of the second release %r' % flags[0])
        check(flags[1]['Show Indicators'] is (not first) and flags[1]['Auto-Hide Mouse Pointer'] is (not second),
              'the frame after %r' % flags[1])
        ui.ok('close_dialog DisplaySettings')

        # A client that leaves during a wait takes its wait along; the next one is served at once.
        ui.send_raw('wait_frames 100000\nping\n')
        ui.close()
        ui = TestModeClient(path, timeout=30)
        check(ui.command('ping') == {'ok': True}, 'ping of the next client')

        # Closing the window asks first; the test mode answers the question.
        subprocess.run(['wmctrl', '-c', 'QuelvanSDL'])
        ui.wait_for_item('', 'Exit')
        ui.click('', 'Exit')
        status = process.wait(timeout=120)
        check(status == 0, 'exit status %d' % status)
        check(not os.path.exists(path), 'socket left at ' + path)
        ui.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    log = open(os.path.join(workdir, 'program.log'), encoding='utf-8', errors='replace').read()
    for line in ('[TestMode] Listening on %s\n' % path, '[TestMode] Initialized (PID %d)\n' % process.pid,
                 '[TestMode] Client connected\n', '[TestMode] Client disconnected\n', '[TestMode] Shutdown\n'):
        check(line in log, 'log line ' + line.strip())


def rtclock(bridge):
    high, middle, low = bridge.peek(0x12, 3)
    return high << 16 | middle << 8 | low


def run_bridge(program, workdir):
    env = dict(os.environ)
    env['TMPDIR'] = workdir
    spec = 'unix:' + os.path.join(workdir, 'b.sock')
    process = start_program(program, workdir, ['--bridge=' + spec], env=env)
    try:
        listen, token = read_token_file(token_file_path(process.pid, workdir), process=process)
        ui = TestModeClient(wait_for_socket(process))
        bridge = BridgeClient(listen)
        bridge.hello(token)
        # Two seconds of the booted system, then the machine paused by the bridge. The clock counts
        # only once the system has cleared memory at power-up: before that RTCLOK holds whatever
        # the power-on memory pattern put there, so it must be seen going up.
        deadline = time.monotonic() + 120
        previous = None
        while time.monotonic() < deadline:
            ui.wait_frames(10)
            now = rtclock(bridge)
            if previous is not None and previous < now and now >= 120:
                break
            previous = now
        bridge.ok('PAUSE')
        ui.wait_frames(2)
        paused_at = rtclock(bridge)
        check(paused_at >= 120, 'RTCLOK counted two seconds before the pause (%d)' % paused_at)
        cycles = bridge.ok('REGS')['cycles']
        ui.wait_frames(5)
        check(bridge.ok('REGS')['cycles'] == cycles and rtclock(bridge) == paused_at, 'the bridge paused the machine')
        check(ui.state()['sim']['paused'] is True, 'paused in the test mode state')

        # System > Cold Reset, clicked through the test mode.
        ui.wait_for_item('##MainMenuBar', 'System')
        ui.click('##MainMenuBar', 'System')
        ui.wait_for_item('##Menu', 'Cold Reset')
        ui.click('##Menu', 'Cold Reset')
        ui.wait_frames(10)
        check(ui.state()['sim']['paused'] is False, 'running after the cold reset')
        after = bridge.ok('REGS')
        check(after['cycles'] != cycles, 'REGS: the CPU runs again (%d cycles, %d before)' % (after['cycles'], cycles))
        check(rtclock(bridge) < paused_at, 'PEEK: RTCLOK %d restarted (%d before the reset)' % (rtclock(bridge), paused_at))
        bridge.ok('QUIT')
        check(process.wait(timeout=120) == 0, 'exit status after QUIT')
        ui.close()
        bridge.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    program, workdir, golden, mode = sys.argv[1:5]
    try:
        if mode == 'bridge':
            run_bridge(program, workdir)
        else:
            run_ui(program, workdir, golden)
    except (TestModeError, OSError, subprocess.TimeoutExpired) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
