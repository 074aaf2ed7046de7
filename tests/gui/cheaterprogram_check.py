#!/usr/bin/python3
"""The Cheater window of the emulator program in a real window, driven through its test-mode
server and its bridge (python3 stdlib only; xdotool types into the edit dialog).

    cheaterprogram_check.py PROGRAM WORKDIR

Cheat > Cheater... opens the 680 x 480 window; "Update" starts a search over the 48 KB of RAM
("Results: 250 shown of 49152 matches", rows from $0000); "Add..." with $0600 and $42 typed lists
the cheat, which then holds $0600 at $42 against the bridge's writes until its box is cleared.
Exits 0 when every check held; prints what failed otherwise.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import Checks, TestModeError, start_with_bridge, wait_until, xdotool  # noqa: E402

WINDOW = 'Cheater'
check = Checks()


def labels(ui, window=WINDOW):
    return [i['label'] for i in ui.items(window)]


def held(bridge, value):
    """Whether $0600 reads value again after the bridge wrote something else there."""
    bridge.memload(0x0600, bytes([value ^ 0xFF]))
    return wait_until(lambda: bridge.peek(0x0600) == bytes([value]), 5)


def run(program, workdir):
    process, ui, bridge = start_with_bridge(program, workdir)
    try:
        ui.wait_frames(4)

        ui.wait_for_item('##MainMenuBar', 'Cheat')
        ui.click('##MainMenuBar', 'Cheat')
        ui.wait_frames(4)
        ui.wait_for_item('##Menu', 'Cheater...')
        ui.click('##Menu', 'Cheater...')
        ui.wait_for_item(WINDOW, 'Update')
        ui.wait_frames(4)
        window = ui.ok('query_window "%s"' % WINDOW)
        check(window.get('visible') and (window['w'], window['h']) == (680, 480), 'window %r' % window)
        check('Update' in labels(ui), 'the search line: %r' % labels(ui))

        ui.click(WINDOW, 'Update')
        ui.wait_frames(4)
        shown = labels(ui)
        rows = [label for label in shown if label.startswith('$') and '##r' in label]
        check(len(rows) >= 10 and rows[0].startswith('$0000  $'), 'result rows %r' % rows[:3])

        ui.click(WINDOW, 'Add...')
        ui.wait_for_item('Add Cheat', '##addr')
        ui.click('Add Cheat', '##addr')
        ui.wait_frames(2)
        xdotool(process.pid, 'type', '--delay', '60', '0600')
        ui.click('Add Cheat', '##val')
        ui.wait_frames(2)
        xdotool(process.pid, 'type', '--delay', '60', '42')
        ui.wait_frames(2)
        ui.click('Add Cheat', 'OK')
        try:
            ui.wait_for_item(WINDOW, '$0600 = $42 (66)', 120)
        except TestModeError:
            check(False, 'the new cheat not listed: %r' % [s for s in labels(ui) if ' = ' in s])
        check(held(bridge, 0x42), 'the cheat does not hold $0600 at $42 (%r)' % bridge.peek(0x0600))

        ui.click(WINDOW, '##en')
        ui.wait_frames(4)
        bridge.memload(0x0600, b'\x07')
        ui.wait_frames(6)
        check(bridge.peek(0x0600) == b'\x07', 'a switched-off cheat still writes (%r)' % bridge.peek(0x0600))

        ui.click(WINDOW, '$0600 = $42 (66)')
        ui.wait_frames(2)
        ui.click(WINDOW, 'Delete')
        gone = False
        for _ in range(60):
            ui.wait_frames(1)
            if ui.find_item(WINDOW, '$0600 = $42 (66)') is None and ui.find_item(WINDOW, 'Delete') is not None:
                gone = True
                break
        check(gone, 'Delete left the cheat')
        bridge.ok('QUIT')
        check(process.wait(timeout=120) == 0, 'exit status after QUIT')
        ui.close()
        bridge.close()
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()


def main():
    program, workdir = sys.argv[1:3]
    return check.run(run, program, workdir)


if __name__ == '__main__':
    sys.exit(main())
