#!/usr/bin/python3
"""The emulator program's machine verbs driven through its bridge, end to end (python3 stdlib,
PIL and pngcheck).

    bridgemachine_check.py PROGRAM WORKDIR EXECUTABLE.xex ATR_MAKER

Starts PROGRAM --headless with the bridge on a Unix socket in WORKDIR and checks, on the
built-in system: BOOT_BARE parks its program (PC in the park loop, display DMA off) and writes
its file again after it was deleted; BOOT of EXECUTABLE (it marks $0680, waits for $0681, calls
its routine 50 times, marks $0682); the profiler's call count and totals against the CPU's cycle
counter; STATE_SAVE, POKE and STATE_LOAD (also pipelined in one write) against MEMDUMP; MOUNT of
a disk made by ATR_MAKER, booted by the built-in system; CONFIG machine and memory changes seen
through port B's banking, and debugbrkrun set and read back; an 8K cartridge in CART_INFO and MEMMAP; SCREENSHOT decoded by an independent reader, by PIL and by pngcheck,
equal to RAWSCREEN's pixels. Prints "BOOT_BARE settle_frames N" and exits 0 when every check held.
"""
import base64
import io
import os
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridgeclient import (BridgeClient, BridgeError, end_program, read_token_file, start_program,  # noqa: E402
                          token_file_path)
import pngmodel  # noqa: E402

failures = []

# Addresses in the executable (bridgeexe.s, linked at $3000).
MARK, GO, DONE = 0x0680, 0x0681, 0x0682
PARK, SUB = 0x302B, 0x302E
CALLS = 50


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def run_until(bridge, address, value, frames=600, step=10):
    """Runs frames (step at a time, at most frames) until the byte reads value."""
    for _ in range(frames // step):
        if bridge.peek(address) == bytes([value]):
            return True
        bridge.ok('FRAME %d' % step)
        bridge.ok('PING')
    return bridge.peek(address) == bytes([value])


def check_bare_boot(bridge, workdir, pid):
    stub = os.path.join(workdir, 'quelvan-bridge-bare-%d.xex' % pid)
    for attempt in ('first', 'after deleting the file'):
        reply = bridge.ok('BOOT_BARE')
        frames = reply['settle_frames']
        check(reply['path'] == stub, 'BOOT_BARE path %r' % reply['path'])
        check(frames % 20 == 0 and 20 <= frames <= 600, 'settle_frames %d' % frames)
        st = os.lstat(stub)
        check(stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600, 'stub file mode %o' % st.st_mode)
        pc = int(bridge.ok('REGS')['PC'][1:], 16)
        check(0x060F <= pc <= 0x0612, 'PC $%04x after BOOT_BARE (%s)' % (pc, attempt))
        check(bridge.ok('ANTIC')['DMACTL'] == '$00', 'DMACTL after BOOT_BARE')
        check(bridge.peek(0x0600, 18).hex() == '78d8a9ff8d01d3a9008d0ed48d00d44c0f06', 'the program at $0600')
        if attempt == 'first':
            print('BOOT_BARE settle_frames %d' % frames, flush=True)
            os.unlink(stub)


def check_boot_and_profile(bridge, xex):
    reply = bridge.ok('BOOT ' + xex)
    check(reply['path'] == xex, 'BOOT path')
    check(run_until(bridge, MARK, 0xA5), 'the executable marked $0680')
    bridge.ok('PAUSE')
    check(bridge.ok('PROFILE_START mode=callgraph')['mode'] == 'callgraph', 'PROFILE_START callgraph')
    bridge.ok('POKE $%x 1' % GO)
    bridge.ok('FRAME 3')
    bridge.ok('PING')
    bridge.ok('PROFILE_STOP')
    check(bridge.peek(DONE) == b'\x5a', 'the calls ran')
    tree = bridge.ok('PROFILE_DUMP_TREE')
    subs = [n for n in tree['nodes'] if n['addr'] == '$%04x' % SUB]
    check(len(subs) == 1 and subs[0]['calls'] == CALLS, 'call count of $%04x: %r' % (SUB, subs))
    if subs:
        check(subs[0]['excl_insns'] == 3 * CALLS, 'instructions of the routine %r' % subs[0])
    check(bridge.command('PROFILE_DUMP_TREE')['error'] == 'PROFILE_DUMP_TREE: no frames recorded', 'dumped once')

    before = bridge.ok('REGS')['cycles']
    bridge.ok('PROFILE_START')
    bridge.ok('FRAME 4')
    bridge.ok('PING')
    bridge.ok('PROFILE_STOP')
    after = bridge.ok('REGS')['cycles']
    dump = bridge.ok('PROFILE_DUMP top=4')
    check(dump['hot'] and dump['hot'][0]['addr'] == '$%04x' % PARK, 'hottest address %r' % dump['hot'][:1])
    # The run is the four frames, each 262 lines of 114 machine cycles (NTSC): the profile counts
    # every cycle, those ANTIC took from the CPU too, which the CPU's own counter leaves out.
    elapsed = (after - before) & 0xFFFFFFFF
    check(abs(dump['total_cycles'] - 4 * 262 * 114) < 64, 'profile cycles %d' % dump['total_cycles'])
    check(0 < elapsed < dump['total_cycles'], 'CPU cycles %d against %d' % (elapsed, dump['total_cycles']))
    check(bridge.ok('PROFILE_STATUS') == {'ok': True, 'enabled': True, 'running': False}, 'PROFILE_STATUS')


def check_states(bridge, workdir):
    bridge.ok('PAUSE')
    first = bridge.memdump(0x3000, 4096)
    path = os.path.join(workdir, 'one state.qvstate')
    check(bridge.ok('STATE_SAVE ' + path)['path'] == path, 'STATE_SAVE path')
    bridge.ok('PING')
    check(os.path.getsize(path) > 0, 'the state file was written')
    bridge.ok('POKE $3100 $77')
    bridge.ok('POKE $3fff $66')
    check(bridge.memdump(0x3000, 4096) != first, 'POKE changed memory')
    bridge.ok('STATE_LOAD ' + path)
    bridge.ok('PAUSE')
    check(bridge.memdump(0x3000, 4096) == first, 'STATE_LOAD restored memory')
    # Pipelined: each line runs after the action queued before it.
    second = os.path.join(workdir, 'b.qvstate')
    bridge.send_raw('STATE_SAVE %s\nPOKE $3100 $44\nSTATE_LOAD %s\nPAUSE\nMEMDUMP $3000 4096\n' % (second, second))
    replies = [bridge.reply() for _ in range(5)]
    check(all(r['ok'] for r in replies), 'pipelined replies %r' % [r.get('error') for r in replies])
    check(base64.b64decode(replies[4]['data']) == first, 'pipelined save, poke, load')


def check_mount(bridge, workdir, maker):
    atr = os.path.join(workdir, 'boot.atr')
    subprocess.run([sys.executable, maker, atr, '128', '4'], check=True)
    check(bridge.ok('MOUNT $0 ' + atr) == {'ok': True, 'drive': 0, 'path': atr}, 'MOUNT reply')
    bridge.ok('PING')
    bridge.ok('POKE $600 0')
    bridge.ok('COLD_RESET')
    bridge.ok('RESUME')
    check(run_until(bridge, 0x0600, 0x42, frames=1200), 'the disk in D1: booted (marker %r)' % bridge.peek(0x600))
    # Sector 4, byte i: (4 * 7 + i * 13) & $FF, read to $3000.
    check(bridge.peek(0x3000, 4) == bytes([(28 + i * 13) & 0xFF for i in range(4)]), 'sector 4 read')


def banked(bridge):
    """Whether $4000 is banked: a byte stored with bank 0 in the CPU window survives one stored
    with the window off."""
    bridge.ok('HWPOKE $D303 $30')
    bridge.ok('HWPOKE $D301 $FF')
    bridge.ok('HWPOKE $D303 $34')
    bridge.ok('HWPOKE $D301 $E3')
    info = bridge.ok('BANK_INFO')
    check(info['portb'] == '$e3' and info['xe_bank'] == 0 and info['cpu_bank_at_window'] is True, 'BANK_INFO %r' % info)
    check(bridge.ok('PIA')['PORTB_OUT'] == '$e3', 'PIA PORTB_OUT')
    bridge.ok('HWPOKE $4000 $11')
    bridge.ok('HWPOKE $D301 $FF')
    bridge.ok('HWPOKE $4000 $22')
    bridge.ok('HWPOKE $D301 $E3')
    return bridge.peek(0x4000) == b'\x11'


def check_config(bridge):
    for memory, expect in (('128k', True), ('64K', False)):
        reply = bridge.ok('CONFIG machine 130XE')
        reply = bridge.ok('CONFIG memory ' + memory)
        check(reply['machine'] == '130XE' and reply['memory'] == memory.upper(), 'CONFIG report %r' % reply)
        bridge.ok('PAUSE')
        check(banked(bridge) == expect, 'banking with %s' % memory)
    bridge.ok('HWPOKE $D301 $7C')
    regions = [(r['name'], r['kind']) for r in bridge.ok('MEMMAP')['regions']]
    check(regions == [('low RAM', 'ram'), ('bank RAM', 'ram'), ('BASIC', 'rom'), ('self-test', 'rom'),
                      ('hardware', 'io'), ('OS area', 'ram')], 'MEMMAP %r' % regions)
    bridge.ok('CONFIG machine 800xl')
    # The debugger's stop at an executable's run address is the program's own debugger switch.
    for value in (True, False):
        reply = bridge.ok('CONFIG debugbrkrun ' + ('true' if value else 'false'))
        check(reply['debugbrkrun'] is value and bridge.ok('CONFIG debugbrkrun')['debugbrkrun'] is value,
              'CONFIG debugbrkrun %r' % reply)


def check_cartridge(bridge, workdir):
    """An 8K cartridge in the CAR format (type 1): init returns, run parks at $A001."""
    rom = bytearray(8192)
    rom[0:4] = bytes([0x60, 0x4C, 0x01, 0xA0])                 # $A000: RTS; $A001: JMP $A001
    rom[0x1FFA:0x2000] = bytes([0x01, 0xA0, 0x00, 0x04, 0x00, 0xA0])  # run, present, flags, init
    path = os.path.join(workdir, 'park.car')
    with open(path, 'wb') as f:
        f.write(b'CART' + (1).to_bytes(4, 'big') + (sum(rom) & 0xFFFFFFFF).to_bytes(4, 'big') + bytes(4) + rom)
    check(bridge.command('CART_INFO') == {'ok': True, 'present': False, 'mode': 0}, 'CART_INFO without a cartridge')
    bridge.ok('BOOT ' + path)
    bridge.ok('RESUME')
    parked = False
    for _ in range(60):
        parked = 0xA001 <= int(bridge.ok('REGS')['PC'][1:], 16) <= 0xA003
        if parked:
            break
        bridge.ok('FRAME 5')
        bridge.ok('PING')
    check(parked, 'the cartridge runs its loop')
    info = bridge.ok('CART_INFO')
    check(info['present'] is True and info['mode'] > 0 and info['size'] == 8192 and info['bank'] >= 0,
          'CART_INFO %r' % info)
    bridge.ok('PAUSE')
    for portb in ('$FF', '$FD'):
        bridge.ok('HWPOKE $D301 ' + portb)
        cart = bridge.ok('MEMMAP')['regions'][2]
        check(cart == {'name': 'cartridge', 'lo': '$8000', 'hi': '$bfff', 'kind': 'rom', 'note': 'mode=%d' % info['mode']},
              'MEMMAP with port B %s: %r' % (portb, cart))


def check_capture(bridge, workdir):
    bridge.ok('FRAME 2')
    bridge.ok('PING')
    shot = bridge.ok('SCREENSHOT')
    raw = bridge.ok('RAWSCREEN inline=yes')
    width, height = shot['width'], shot['height']
    check((raw['width'], raw['height'], raw['stride']) == (width, height, width * 4), 'RAWSCREEN size')
    png = base64.b64decode(shot['data'], validate=True)
    pixels = base64.b64decode(raw['data'], validate=True)
    path = os.path.join(workdir, 'shot.png')
    filed = bridge.ok('SCREENSHOT path=' + path)
    check(filed['bytes'] == len(png) and open(path, 'rb').read() == png, 'SCREENSHOT path= wrote the same file')
    out = os.path.join(workdir, 'shot.rgb')
    try:
        pngmodel.main(path, out)
    except SystemExit:
        check(False, 'the independent reader refused the PNG')
    rgb = open(out, 'rb').read() if os.path.exists(out) else b''
    expected = b''.join(bytes([pixels[i + 2], pixels[i + 1], pixels[i]]) for i in range(0, len(pixels), 4))
    check(rgb == expected, 'PNG pixels equal RAWSCREEN')
    check(len(set(expected[i:i + 3] for i in range(0, len(expected), 3))) > 1, 'the frame has more than one colour')
    from PIL import Image
    image = Image.open(io.BytesIO(png))
    image.load()
    check(image.mode == 'RGB' and image.size == (width, height) and image.tobytes() == expected, 'PIL decodes it')
    result = subprocess.run(['pngcheck', path], capture_output=True, text=True)
    check(result.returncode == 0, 'pngcheck: ' + result.stdout + result.stderr)
    check(bridge.command('RENDER_FRAME x')['error'] == 'RENDER_FRAME: unknown option: x', 'RENDER_FRAME option')


def run(program, workdir, xex, maker):
    socket_path = os.path.join(workdir, 'b.sock')
    process = start_program(program, workdir, 'unix:' + socket_path)
    token_path = token_file_path(process.pid, workdir)
    try:
        listen, token = read_token_file(token_path, process=process)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        check_bare_boot(bridge, workdir, process.pid)
        check_boot_and_profile(bridge, xex)
        check_states(bridge, workdir)
        check_mount(bridge, workdir, maker)
        check_config(bridge)
        check_cartridge(bridge, workdir)
        check_capture(bridge, workdir)
        check(bridge.ok('QUIT') == {'ok': True}, 'QUIT')
        check(process.wait(20) == 0, 'exit status')
        bridge.close()
        check(not os.path.exists(os.path.join(workdir, 'quelvan-bridge-bare-%d.xex' % process.pid)),
              'the bare-boot file removed at exit')
    except (BridgeError, OSError, ValueError, KeyError, IndexError, subprocess.SubprocessError) as e:
        failures.append(repr(e))
        print('FAILED: %r' % e, flush=True)
    finally:
        end_program(process, workdir, failures)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(run(*sys.argv[1:5]))
