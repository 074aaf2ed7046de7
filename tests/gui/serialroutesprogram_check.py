#!/usr/bin/python3
"""The serial routing devices inside the emulator program: a configuration whose MIO board has a
loopback plug on its serial port and a file writer on its printer port (python3 stdlib only).

    serialroutesprogram_check.py PROGRAM WORKDIR PRINTED_FILE
    serialroutesprogram_check.py PROGRAM WORKDIR --host PIPE_SOCKET TCP_PORT
    serialroutesprogram_check.py PROGRAM WORKDIR --850 BOOT_SECTORS
    serialroutesprogram_check.py PROGRAM WORKDIR --exeloader

Runs PROGRAM --test-mode --bridge in the current X display on the caller's settings folder
(XDG_CONFIG_HOME, whose settings file holds the device tree). Through the bridge it sets the
board's 6551 to 9,600 baud. In the first form the serial port has a loopback plug: a byte sent
is found in the receive register; then bytes strobed out of the printer port reach PRINTED_FILE
with the file writer's text line ends (CR and LF and $9B as CR LF, an LF after a CR dropped). In
the second form the serial port has a splitter reading a named-pipe port and writing a
networked port that listens on TCP_PORT: a byte sent into PIPE_SOCKET reaches the receive
register, and a byte the board sends reaches a TCP client of the port. In the third form the
configuration holds an 850 at level Full with a loopback plug on its port, and a disk made of
BOOT_SECTORS (three) is booted: the program polls the module, loads and runs its relocator (R:
enters the handler table), writes HELLO to R1: and reads it back. In the fourth form an EXE
loader device holds an executable that marks $0682 with $A5: with no disk the OS boots through
the loader and the executable runs. Exits 0 when every check held; prints what failed otherwise.
"""
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmodeclient import Checks, TestModeError, start_with_bridge, wait_until, write_atr  # noqa: E402

check = Checks()
failures = check.failures



def text_line_ends(data):
    out, after_cr = bytearray(), False
    for c in data:
        if c == 0x0D:
            out += b'\r\n'
            after_cr = True
        elif c == 0x0A and after_cr:
            after_cr = False
        elif c in (0x0A, 0x9B):
            out += b'\r\n'
        else:
            out.append(c)
            after_cr = False
    return bytes(out)


def connect_when_ready(make, seconds=20.0):
    """A connected socket once the program listens."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return make()
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def check_host_ports(bridge, pipe_path, tcp_port):
    def unix():
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(pipe_path)
        return s
    pipe = connect_when_ready(unix)
    tcp = connect_when_ready(lambda: socket.create_connection(('127.0.0.1', tcp_port), timeout=10))
    pipe.sendall(b'\x5a')
    check(wait_until(lambda: bridge.peek(0xD1C1)[0] & 0x08), 'the byte sent into the pipe never arrived')
    check(bridge.peek(0xD1C0) == b'\x5a', 'received %r from the pipe' % bridge.peek(0xD1C0))
    # The TCP client may be taken a moment after its connect returned: send until it hears.
    got = b''
    tcp.settimeout(0.5)
    for _ in range(20):
        bridge.ok('HWPOKE $D1C0 $C3')
        try:
            got = tcp.recv(1)
        except socket.timeout:
            continue
        if got:
            break
    check(got == b'\xc3', 'the TCP client heard %r' % got)
    pipe.close()
    tcp.close()


def r_handler(bridge):
    """The handler table's R: entry address, 0 when there is none."""
    table = bridge.peek(0x031A, 36)
    for at in range(0, 36, 3):
        if table[at] == ord('R'):
            return table[at + 1] | table[at + 2] << 8
    return 0


def run(program, workdir, printed_path, host_ports=None, boot_sectors=None, exe_loader=False):
    process, ui, bridge = start_with_bridge(program, workdir)
    try:
        ui.wait_frames(4)
        if exe_loader:
            check(wait_until(lambda: bridge.peek(0x0682) == b'\xa5', 60), 'the executable never ran')
            bridge.ok('QUIT')
            check(process.wait(timeout=120) == 0, 'exit status after QUIT')
            ui.close()
            bridge.close()
            return
        if boot_sectors:
            atr = os.path.join(workdir, 'r850boot.atr')
            with open(boot_sectors, 'rb') as f:
                write_atr(atr, f.read())
            bridge.ok('BOOT ' + atr)
            check(wait_until(lambda: bridge.peek(0x0690) == b'\x42', 60), 'the boot program did not finish')
            check(bridge.peek(0x0691, 3) == bytes([1, 1, 0]), 'poll, load, relocation: %r' % bridge.peek(0x0691, 3))
            check(r_handler(bridge) >= 0x0700, 'no R: in the handler table')
            check(bridge.peek(0x0694, 7) == bytes([1] * 7), 'CIO statuses %r' % bridge.peek(0x0694, 7))
            check(bridge.peek(0x06A0, 6) == b'HELLO\x9b', 'read back %r' % bridge.peek(0x06A0, 6))
            bridge.ok('QUIT')
            check(process.wait(timeout=120) == 0, 'exit status after QUIT')
            ui.close()
            bridge.close()
            return

        bridge.ok('HWPOKE $D1C3 $1E')  # 9,600 baud, 8 data bits, 1 stop bit
        bridge.ok('HWPOKE $D1C2 $0B')  # DTR on, no interrupts
        if host_ports:
            check_host_ports(bridge, *host_ports)
            bridge.ok('QUIT')
            check(process.wait(timeout=120) == 0, 'exit status after QUIT')
            ui.close()
            bridge.close()
            return
        check(bridge.peek(0xD1C1)[0] & 0x08 == 0, 'a byte waits before any was sent')
        bridge.ok('HWPOKE $D1C0 $A5')
        check(wait_until(lambda: bridge.peek(0xD1C1)[0] & 0x08), 'the byte sent never came back')
        check(bridge.peek(0xD1C0) == b'\xa5', 'received %r for $A5' % bridge.peek(0xD1C0))

        printed = bytes([0x31, 0x9B, 0x32, 0x0D, 0x0A, 0x0A, 0x33, 0x0D, 0x0D, 0x9B, 0x34])
        for byte in printed:
            bridge.ok('HWPOKE $D1E1 $%02X' % byte)
            bridge.ok('HWPOKE $D1E2 $00')
            bridge.ok('HWPOKE $D1E2 $40')
        expected = text_line_ends(printed)
        written = b''

        def read_back():
            nonlocal written
            try:
                with open(printed_path, 'rb') as f:
                    written = f.read()
            except FileNotFoundError:
                return False
            return written == expected
        check(wait_until(read_back), 'printed file holds %r, not %r' % (written, expected))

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
    try:
        if sys.argv[3] == '--exeloader':
            run(program, workdir, None, exe_loader=True)
        elif sys.argv[3] == '--850':
            run(program, workdir, None, boot_sectors=sys.argv[4])
        elif sys.argv[3] == '--host':
            run(program, workdir, None, (sys.argv[4], int(sys.argv[5])))
        else:
            run(program, workdir, sys.argv[3])
    except (TestModeError, OSError, subprocess.TimeoutExpired) as e:
        check(False, 'stopped: %s' % e)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
