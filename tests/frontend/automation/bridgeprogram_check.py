#!/usr/bin/python3
"""The emulator program driven through its bridge, end to end (python3 stdlib only).

    bridgeprogram_check.py PROGRAM WORKDIR unix|tcp

Starts PROGRAM --headless with the bridge on a Unix socket in WORKDIR or on 127.0.0.1 with a
port the system picks, TMPDIR pointing at WORKDIR, and checks the token file, authentication,
pipelining, frame stepping against the built-in OS's real-time clock, the single client slot,
the inbound cap, that a disconnect releases a held stick, and that QUIT ends the program with
status 0 and removes its files. Exits 0 when every check held; prints what failed otherwise.
"""
import os
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridgeclient import (BridgeClient, BridgeError, end_program, read_token_file, start_program,  # noqa: E402
                          token_file_path)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def rtclock(bridge):
    high, middle, low = bridge.peek(0x12, 3)
    return high << 16 | middle << 8 | low


def run(program, workdir, transport):
    socket_path = os.path.join(workdir, 'b.sock')
    spec = 'unix:' + socket_path if transport == 'unix' else 'tcp:127.0.0.1:0'
    process = start_program(program, workdir, spec)
    token_path = token_file_path(process.pid, workdir)
    try:
        listen, token = read_token_file(token_path, process=process)
        st = os.stat(token_path)
        check(stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600, 'token file mode %o' % st.st_mode)
        check(st.st_uid == os.geteuid(), 'token file owner')
        check(len(token) == 32 and all(c in '0123456789abcdef' for c in token), 'token ' + token)
        if transport == 'unix':
            check(listen == spec, 'spec in the token file: ' + listen)
            st = os.stat(socket_path)
            check(stat.S_ISSOCK(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600, 'socket mode %o' % st.st_mode)
        else:
            host, port = listen[4:].rsplit(':', 1)
            check(listen.startswith('tcp:') and host == '127.0.0.1' and int(port) > 0, 'spec ' + listen)

        main = BridgeClient(listen)
        check(main.command('PING') == {'ok': False, 'error': 'auth required'}, 'PING before HELLO')
        check(main.command('HELLO') == {'ok': False, 'error': 'HELLO requires <token>'}, 'HELLO alone')
        check(main.command('HELLO ' + '0' * 32) == {'ok': False, 'error': 'bad token'}, 'wrong token')
        hello = main.hello(token)
        check(hello['protocol'] == 1 and hello['server'] == 'QuelvanSDL' and isinstance(hello['paused'], bool),
              'greeting %r' % hello)

        # Several lines in one write: one reply each, in order.
        main.send_raw('PING\nPEEK $12 3\r\nREGS\nPEEK16 $FFFC\nNOSUCH\n')
        replies = [main.reply() for _ in range(5)]
        check(replies[0] == {'ok': True}, 'pipelined PING %r' % replies[0])
        check(replies[1].get('addr') == '$0012' and len(replies[1].get('data', '')) == 6, 'pipelined PEEK')
        check(replies[2].get('mode') == '6502' and len(replies[2].get('flags', '')) == 8, 'pipelined REGS')
        check(replies[3].get('addr') == '$fffc', 'pipelined PEEK16')
        check(replies[4] == {'ok': False, 'error': 'unknown command: NOSUCH'}, 'pipelined unknown verb')

        # Frames: the OS counts each vertical blank in RTCLOK ($12-$14, high byte first).
        main.ok('PAUSE')
        check(main.ok('FRAME 1') == {'ok': True, 'frames': 1}, 'FRAME 1')
        main.ok('PING')  # answered once the frame has run and the machine has paused
        before = rtclock(main)
        main.ok('FRAME 3')
        check(main.ok('HELLO ' + token)['paused'] is True, 'paused after FRAME')
        check(rtclock(main) == before + 3, 'RTCLOK %d after %d' % (rtclock(main), before))

        # The slot is taken by a client that has spoken: another connection is closed at once.
        second = BridgeClient(listen)
        check(second.is_closed(), 'a second client is refused')
        second.close()
        check(main.command('PING') == {'ok': True}, 'the first client stays')

        # A stick held by a client is released when it goes.
        main.ok('JOY 0 up fire')
        check(main.peek(0xD300) == b'\xfe', 'PORTA with the stick up')
        check(main.peek(0xD010) == b'\x00', 'TRIG0 pressed')
        main.close()

        # A silent connection gives way to the next one.
        silent = BridgeClient(listen)
        time.sleep(0.5)
        client = BridgeClient(listen)
        client.hello(token)
        check(silent.is_closed(), 'a silent client is evicted')
        silent.close()
        check(client.peek(0xD300) == b'\xff', 'PORTA released after the disconnect')
        check(client.peek(0xD010) == b'\x01', 'TRIG0 released after the disconnect')

        # 1,048,576 bytes may wait for their line end; one more drops the client.
        verb = 'x' * 1048575
        reply = client.command(verb)
        check(reply == {'ok': False, 'error': 'unknown command: ' + verb}, 'a line of exactly 1 MiB')
        check(client.command('PING') == {'ok': True}, 'PING after the long line')
        client.send_raw(b'y' * 1048576)
        client.send_raw(b'y')
        check(client.is_closed(), 'one byte over 1 MiB drops the client')
        client.close()

        last = BridgeClient(listen)
        last.hello(token)
        check(last.command('QUIT') == {'ok': True}, 'QUIT')
        try:
            status = process.wait(10)
        except Exception:
            status = None
        check(status == 0, 'exit status %r within 10 s' % status)
        last.close()
        check(not os.path.exists(token_path), 'token file removed')
        check(not os.path.exists(socket_path), 'socket file removed')
        log = open(os.path.join(workdir, 'program.log'), 'rb').read().decode('utf-8', 'replace')
        check('[Bridge] listening on ' + listen + '\n' in log, 'listening line in the log')
        check('[Bridge] token-file: ' + token_path + '\n' in log, 'token file line in the log')
        check(token not in log, 'the token is never printed')
    except (BridgeError, OSError, ValueError, KeyError) as e:
        failures.append(repr(e))
        print('FAILED: %r' % e, flush=True)
    finally:
        end_program(process, workdir, failures)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(run(sys.argv[1], sys.argv[2], sys.argv[3]))
