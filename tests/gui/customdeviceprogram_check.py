#!/usr/bin/python3
"""A custom device in the emulator program's window: its video output's picture and the
commands its scripts run (python3 stdlib only; ImageMagick for the pictures).

    customdeviceprogram_check.py PROGRAM WORKDIR [--shots DIR]

Writes WORKDIR/commands.qvdevice and adds the device with it, unsafe calls allowed, to the
device tree of the settings the caller wrote (XDG_CONFIG_HOME/quelvan/settings.ini, which ends in
the default profile's section), with the drive lights off; then runs PROGRAM --test-mode
--bridge. The description draws a picture, left half red and right half green, into an image
shown by a video output, and has a control page at $D600 whose writes start a thread that calls
the emulator's command hook: $D600 "System.TogglePause!", $D601 "Quiet.Missing!", $D602
"Loud.Missing".

Checked: "Next Output" of View > Video Outputs shows the picture (both colours fill a large part
of the window, which the computer's picture has none of), "1 Computer Output" brings the
computer's back; a write to $D601 and then one to $D602 leave exactly one error in the log, for
"Loud.Missing" (a trailing "!" runs the command quietly, without the "!"); a write to $D600
pauses the machine: "PAUSED" appears in yellow, the System menu's "Pause" is checked and the
machine counts as paused. --shots keeps the pictures in DIR to look at. Exits 0 when every
check held; prints what failed otherwise.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import Checks, choose_menu, start_with_bridge, stop_program, wait_until  # noqa: E402

DESCRIPTION = r'''option "name": "Command test";
Thread t;
Image pic: { width: 160, height: 96 };
VideoOutput screen: { display_name: "Script screen" };
function void pause() { $emulator.run_command("System.TogglePause!"); }
function void quiet() { $emulator.run_command("Quiet.Missing!"); }
function void loud() { $emulator.run_command("Loud.Missing"); }
MemoryLayer commands: { address: $D600, size: 256, control: [
    { address: $D600, mode: "w", script: function { t.run(pause); } },
    { address: $D601, mode: "w", script: function { t.run(quiet); } },
    { address: $D602, mode: "w", script: function { t.run(loud); } }
], name: "Commands" };
event "init": function { pic.clear($FF0000); pic.fill_rect(80, 0, 80, 96, $00FF00); screen.set_image(pic); };
'''

check = Checks()


def screenshot(ui, workdir, name):
    shot = os.path.join(workdir, name + '.bmp')
    if os.path.exists(shot):
        os.remove(shot)
    ui.ok('screenshot "%s"' % shot)
    ui.wait_frames(3)
    check(os.path.exists(shot), 'no frame saved for ' + name)
    png = os.path.join(workdir, name + '.png')
    subprocess.run(['convert', shot, png], check=True)
    return png


def share(picture, colour, fuzz=25):
    """The share of the picture's pixels within fuzz percent of colour (an ImageMagick colour
    name); the scan lines of the screen effect darken every other row of a picture."""
    out = subprocess.run(['convert', picture, '-fuzz', '%d%%' % fuzz, '-fill', 'black', '+opaque', colour, '-fill',
                          'white', '-opaque', colour, '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:'],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def log_text(workdir):
    with open(os.path.join(workdir, 'program.log'), 'rb') as f:
        return f.read().decode('utf-8', 'replace')


def menu_item(ui, menu, label):
    """The item of the menu bar's menu with that label (the menu is closed again)."""
    choose_menu(ui, [menu])
    item = ui.find_item('##Menu', label)
    ui.ok('click "##MainMenuBar" "%s"' % menu)
    ui.wait_frames(4)
    return item


def add_device(workdir):
    description = os.path.join(workdir, 'commands.qvdevice')
    with open(description, 'w') as f:
        f.write(DESCRIPTION)
    tree = json.dumps([{'tag': 'custom', 'params': {'path': description, 'allowunsafe': True}}])
    with open(os.path.join(os.environ['XDG_CONFIG_HOME'], 'quelvan', 'settings.ini'), 'a') as f:
        f.write('"Devices" = "%s"\n' % tree.replace('\\', '\\\\').replace('"', '\\"'))
        f.write('[User\\QuelvanSDL\\HUD]\n"ShowDiskLEDs" = 0\n')


def run(program, workdir, shots):
    add_device(workdir)
    process, ui, bridge = start_with_bridge(program, workdir)
    try:
        subprocess.run(['xdotool', 'mousemove', '4000', '4000'], check=False)
        check(wait_until(lambda: bridge.peek(0x0058, 2) != b'\x00\x00', 60), 'the OS never opened its editor')
        ui.wait_frames(30)
        computer = screenshot(ui, workdir, 'computer')
        choose_menu(ui, ['View', 'Video Outputs', 'Next Output'])
        ui.wait_frames(10)
        picture = screenshot(ui, workdir, 'picture')
        red, green = share(picture, 'red'), share(picture, 'lime')
        check(red > 0.3 and green > 0.3, 'the video output\'s picture: %.3f red, %.3f green' % (red, green))
        check(share(computer, 'red') < 0.01 and share(computer, 'lime') < 0.01,
              'the computer\'s picture has the device\'s colours')
        choose_menu(ui, ['View', 'Video Outputs', '1 Computer Output'])
        ui.wait_frames(10)
        back = screenshot(ui, workdir, 'back')
        check(share(back, 'red') < 0.01, '"1 Computer Output" left the device\'s picture')

        bridge.ok('POKE $D601 1')
        ui.wait_frames(10)
        bridge.ok('POKE $D602 1')
        loud = '[error] Command failed or not registered: Loud.Missing'
        check(wait_until(lambda: loud in log_text(workdir), 20), 'no error line for Loud.Missing')
        errors = [line for line in log_text(workdir).splitlines() if 'Command failed' in line]
        check(errors == [loud], 'the command errors: %r' % errors)

        running = screenshot(ui, workdir, 'running')
        check(not ui.state()['sim']['paused'], 'paused before the command')
        bridge.ok('POKE $D600 1')
        check(wait_until(lambda: ui.state()['sim']['paused'], 20), 'the machine did not pause')
        ui.wait_frames(5)
        paused = screenshot(ui, workdir, 'paused')
        before, after = share(running, 'yellow', 10), share(paused, 'yellow', 10)
        check(before == 0 and after > 0.0001, '"PAUSED" in yellow: %f before, %f after' % (before, after))
        item = menu_item(ui, 'System', 'Pause')
        check(item is not None and item.get('checked'), 'System > Pause: %r' % item)
        if shots:
            for path in (computer, picture, back, running, paused):
                shutil.copy(path, shots)
        ui.close()
        bridge.close()
    finally:
        stop_program(process)


def main():
    program, workdir = sys.argv[1:3]
    shots = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == '--shots' else None
    return check.run(run, program, workdir, shots)


if __name__ == '__main__':
    sys.exit(main())
