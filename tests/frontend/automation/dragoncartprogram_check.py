#!/usr/bin/python3
"""The Ethernet cartridge in the emulator program, driven through its bridge (python3 stdlib).

    dragoncartprogram_check.py PROGRAM WORKDIR

Starts PROGRAM --headless with "--adddevice dragoncart" and the bridge on a Unix socket in
WORKDIR, then, as a program on the machine would with CPU stores (HWPOKE) and reads (PEEK):
reads the CS8900A's product id at $D50E/$D50F, sets its individual address, transmits an ARP
request for the gateway 192.168.0.1, runs frames until RxOK shows in RxEvent and reads the
gateway's reply where the chip loaded it. Exits 0 when every check held.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridgeclient import (BridgeClient, BridgeError, end_program, read_token_file, start_program,  # noqa: E402
                          token_file_path)

failures = []
MAC = bytes.fromhex('0200000000c8')
GATEWAY_MAC = bytes.fromhex('02e627c13211')


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def pointer(bridge, pp):
    bridge.ok('HWPOKE $d50a %d' % (pp & 0xFF))
    bridge.ok('HWPOKE $d50b %d' % (pp >> 8))


def run(program, workdir):
    socket_path = os.path.join(workdir, 'b.sock')
    process = start_program(program, workdir, 'unix:' + socket_path, args=['--adddevice', 'dragoncart'])
    token_path = token_file_path(process.pid, workdir)
    try:
        listen, token = read_token_file(token_path, process=process)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        bridge.ok('PAUSE')
        pointer(bridge, 0)
        check(bridge.peek(0xD50E, 2) == b'\x0e\x63', 'product id at $D50E')
        check(bridge.peek(0xD510, 1) != b'\x0e', 'nothing of the chip at $D510')
        for i in range(6):
            pointer(bridge, 0x158 + i)
            bridge.ok('HWPOKE $d50c %d' % MAC[i])
        arp = (b'\xff' * 6 + MAC + b'\x08\x06' + bytes.fromhex('0001080006040001') + MAC +
               bytes([192, 168, 0, 100]) + b'\x00' * 6 + bytes([192, 168, 0, 1]))
        bridge.ok('HWPOKE $d504 $c0')
        bridge.ok('HWPOKE $d505 0')
        bridge.ok('HWPOKE $d506 %d' % len(arp))
        bridge.ok('HWPOKE $d507 0')
        for b in arp:
            bridge.ok('HWPOKE $d500 %d' % b)
        pointer(bridge, 0x125)
        for _ in range(60):
            if bridge.peek(0xD50C)[0] & 1:
                break
            bridge.ok('FRAME 1')
            bridge.ok('PING')
        check(bridge.peek(0xD50C)[0] & 1 == 1, 'RxOK after the request')
        # The receive port starts at RxStatus: $0504, an individual-address frame.
        check(bridge.peek(0xD500, 2) == b'\x04\x05', 'RxStatus at the receive port')
        frame = b''
        for pp in range(0x404, 0x404 + 42, 2):
            pointer(bridge, pp)
            frame += bridge.peek(0xD50E, 2)
        check(frame[:12] == MAC + GATEWAY_MAC, 'the reply is addressed to us from the gateway: ' + frame.hex())
        check(frame[12:14] == b'\x08\x06' and frame[20:22] == b'\x00\x02', 'an ARP reply')
        check(frame[28:32] == bytes([192, 168, 0, 1]), 'for 192.168.0.1')
        check(bridge.ok('QUIT') == {'ok': True}, 'QUIT')
        check(process.wait(20) == 0, 'exit status')
        bridge.close()
    except (BridgeError, OSError, ValueError, KeyError, IndexError, subprocess.SubprocessError) as e:
        failures.append(repr(e))
        print('FAILED: %r' % e, flush=True)
    finally:
        end_program(process, workdir, failures)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(run(*sys.argv[1:3]))
