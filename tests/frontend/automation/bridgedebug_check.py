#!/usr/bin/python3
"""The emulator program's debugger verbs driven through its bridge, end to end (python3 stdlib).

    bridgedebug_check.py PROGRAM WORKDIR EXECUTABLE.xex LABELS.lbl

Starts PROGRAM --headless with the bridge on a Unix socket in WORKDIR, boots EXECUTABLE (it marks
$0682, waits for $0681, counts at $0680 in a loop calling Outer, which calls Inner, stores the
count 100 to $0683 and parks) and checks: SYM_LOAD of ld65's LABELS and SYM_RESOLVE of each label;
BP_SET at Loop stops the machine there (REGS) and shows in BP_LIST; a conditional breakpoint on
the counter stops at the stated count; HISTORY lists the loop's PCs in order; CALLSTACK inside
Inner; EVAL; WATCH_SET w on the result stops at its one store; BP_CLEAR_ALL; DISASM against the
image's bytes; MEMSEARCH against bytes.find over a MEMDUMP, for random patterns and for the cap
of 1024 hits on a filled page run. Exits 0 when every check held.
"""
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridgeclient import (BridgeClient, BridgeError, end_program, read_labels, read_token_file,  # noqa: E402
                          start_program, token_file_path)

failures = []

COUNT, GO, MARK, RESULT = 0x0680, 0x0681, 0x0682, 0x0683


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)


def pc(bridge):
    return int(bridge.ok('REGS')['PC'][1:], 16)


def wait_for_stop(bridge, address, seconds=20.0):
    """Polls until the CPU stands at the address with its cycle counter still: stopped there."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        regs = bridge.ok('REGS')
        if int(regs['PC'][1:], 16) == address:
            time.sleep(0.15)
            again = bridge.ok('REGS')
            return again['PC'] == regs['PC'] and again['cycles'] == regs['cycles']
        time.sleep(0.02)
    return False


def run_until(bridge, address, value, frames=600, step=10):
    for _ in range(frames // step):
        if bridge.peek(address) == bytes([value]):
            return True
        bridge.ok('FRAME %d' % step)
        bridge.ok('PING')
    return bridge.peek(address) == bytes([value])


def program_pcs(bridge, labels):
    """The PCs of the newest 256 history records that lie in the program (the vertical blank's
    interrupt may come between), oldest first."""
    history = bridge.ok('HISTORY 256')
    check(history['count'] == len(history['entries']) == 256, 'HISTORY count %r' % history['count'])
    pcs = [int(e['pc'][1:], 16) for e in history['entries']]
    return [p for p in pcs if labels['Start'] <= p < labels['End']]


def check_symbols(bridge, lbl, labels):
    reply = bridge.ok('SYM_LOAD ' + lbl)
    check(reply['path'] == lbl and reply['module_id'] > 0, 'SYM_LOAD %r' % reply)
    for name, address in labels.items():
        reply = bridge.ok('SYM_RESOLVE ' + name)
        check(reply['value'] == address and reply['hex'] == '$%04x' % address, 'SYM_RESOLVE %s: %r' % (name, reply))
        reply = bridge.ok('SYM_LOOKUP $%04x' % address)
        check(reply['name'] == name and reply['offset'] == 0, 'SYM_LOOKUP %s: %r' % (name, reply))


def check_breakpoints(bridge, labels):
    loop, outer, inner, park = labels['Loop'], labels['Outer'], labels['Inner'], labels['Park']
    bridge.ok('PAUSE')
    set_reply = bridge.ok('BP_SET $%04x' % loop)
    check(set_reply['addr'] == '$%04x' % loop and not set_reply['conditional'], 'BP_SET %r' % set_reply)
    listed = bridge.ok('BP_LIST')
    check(listed['count'] == 1 and listed['breakpoints'][0]['id'] == set_reply['id'] and
          listed['breakpoints'][0]['addr'] == '$%04x' % loop and listed['breakpoints'][0]['pc'], 'BP_LIST %r' % listed)
    bridge.ok('POKE $%x 1' % GO)
    bridge.ok('RESUME')
    check(wait_for_stop(bridge, loop), 'stopped at Loop')
    check(bridge.peek(COUNT) == b'\x00', 'stopped before the first count')

    # The CPU's history: the newest records of the program are the wait loop's.
    wait = labels['Wait']
    pcs = program_pcs(bridge, labels)[-6:]
    check(pcs == [wait, wait + 3] * 3, 'HISTORY in the wait loop %r' % pcs)

    check(bridge.ok('BP_CLEAR %d' % set_reply['id'])['cleared'], 'BP_CLEAR')
    check(bridge.command('BP_CLEAR %d' % set_reply['id'])['error'] == 'BP_CLEAR: id not found', 'BP_CLEAR twice')

    # A condition on the counter stops at the stated value; the loop's PCs in order before it.
    conditional = bridge.ok('BP_SET $%04x condition=db($%04x)=7' % (outer, COUNT))
    check(conditional['conditional'], 'conditional BP_SET %r' % conditional)
    bridge.ok('RESUME')
    check(wait_for_stop(bridge, outer), 'stopped at Outer')
    check(bridge.peek(COUNT) == b'\x07', 'the count at the conditional stop %r' % bridge.peek(COUNT))
    # One whole pass and the start of the next, oldest first.
    one_pass = [loop, loop + 3, outer, inner, inner + 1, outer + 3, loop + 6, loop + 9, loop + 11]
    pcs = program_pcs(bridge, labels)[-11:]
    check(pcs == one_pass + [loop, loop + 3], 'HISTORY of the loop %r' % ['$%04x' % p for p in pcs])
    check(bridge.ok('EVAL 1 + 2') == {'ok': True, 'expr': '1 + 2', 'value': 3, 'hex': '$0003'}, 'EVAL 1 + 2')
    check(bridge.ok('EVAL db($%04x)' % COUNT)['value'] == 7, 'EVAL of the counter')

    # Inside Inner: its own frame first, then Outer's and the loop's.
    bridge.ok('BP_CLEAR_ALL')
    check(bridge.ok('BP_LIST') == {'ok': True, 'count': 0, 'breakpoints': []}, 'BP_CLEAR_ALL')
    bridge.ok('BP_SET $%04x' % inner)
    bridge.ok('RESUME')
    check(wait_for_stop(bridge, inner), 'stopped at Inner')
    stack = bridge.ok('CALLSTACK')
    frames = [int(f['pc'][1:], 16) for f in stack['frames']]
    check(stack['count'] >= 3 and frames[0] == inner and outer <= frames[1] <= outer + 3 and
          loop <= frames[2] <= loop + 6, 'CALLSTACK %r' % stack)
    bridge.ok('BP_CLEAR_ALL')

    # A write watch stops at the one store of the result.
    watch = bridge.ok('WATCH_SET $%04x mode=w' % RESULT)
    check(watch['mode'] == 'w' and len(watch['ids']) == 1, 'WATCH_SET %r' % watch)
    bridge.ok('RESUME')
    # REGS reads the CPU's PC: the stop comes with the store done, before the next instruction.
    check(wait_for_stop(bridge, park), 'stopped after the store, PC $%04x' % pc(bridge))
    check(bridge.peek(RESULT) == bytes([100]), 'the result written %r' % bridge.peek(RESULT))
    bridge.ok('BP_CLEAR_ALL')
    bridge.ok('RESUME')
    bridge.ok('PAUSE')


def check_disasm(bridge, xex, labels):
    image = open(xex, 'rb').read()[6:]
    start = labels['Start']
    reply = bridge.ok('DISASM $%04x 24' % start)
    address = start
    for insn in reply['insns']:
        if address >= labels['End']:
            break
        check(insn['addr'] == '$%04x' % address, 'DISASM address %r' % insn)
        data = ''.join(insn['bytes'])
        check(data == image[address - start:address - start + insn['length']].hex(), 'DISASM bytes %r' % insn)
        address = int(insn['next'][1:], 16)
        check(address == int(insn['addr'][1:], 16) + insn['length'], 'DISASM next %r' % insn)
    check(reply['insns'][0]['text'].startswith('Start'), 'DISASM label %r' % reply['insns'][0])


def expected_hits(memory, pattern, start, end):
    hits = []
    at = memory.find(pattern, start, end)
    while at >= 0 and len(hits) < 1024:
        hits.append('$%04x' % at)
        at = memory.find(pattern, at + 1, end)
    return hits


def check_memsearch(bridge):
    bridge.ok('PAUSE')
    memory = bridge.memdump(0, 65536)
    rng = random.Random(111)
    for _ in range(60):
        length = rng.randint(1, 8)
        if rng.random() < 0.7:
            at = rng.randrange(0, 65536 - length)
            pattern = memory[at:at + length]
        else:
            pattern = bytes(rng.randrange(256) for _ in range(length))
        start = rng.randrange(0, 65536)
        end = rng.randrange(start + 1, 65537)
        reply = bridge.ok('MEMSEARCH %s start=$%x end=%d' % (pattern.hex(), start, end))
        want = expected_hits(memory, pattern, start, end)
        check(reply['hits'] == want and reply['count'] == len(want),
              'MEMSEARCH %s %x-%x: %d hits, expected %d' % (pattern.hex(), start, end, reply['count'], len(want)))
    # A filled run of 2 KB: the cap.
    bridge.memload(0x4000, b'\xa9' * 2048)
    reply = bridge.ok('MEMSEARCH a9a9')
    memory = bridge.memdump(0, 65536)
    want = expected_hits(memory, b'\xa9\xa9', 0, 65536)
    check(reply['count'] == 1024 and reply['hits'] == want, 'MEMSEARCH cap: %d' % reply['count'])


def run(program, workdir, xex, lbl):
    # The CPU's history is off unless the settings turn it on.
    config = os.path.join(workdir, 'config', 'quelvan')
    os.makedirs(config, mode=0o700)
    with open(os.path.join(config, 'settings.ini'), 'w') as f:
        f.write('[User\\QuelvanSDL\\Profiles\\00000000]\n"CPU: History enabled" = 1\n')
    socket_path = os.path.join(workdir, 'b.sock')
    process = start_program(program, workdir, 'unix:' + socket_path)
    token_path = token_file_path(process.pid, workdir)
    try:
        listen, token = read_token_file(token_path, process=process)
        bridge = BridgeClient(listen)
        bridge.hello(token)
        labels = read_labels(lbl)
        bridge.ok('BOOT ' + xex)
        check(run_until(bridge, MARK, 0xA5), 'the executable marked $%04x' % MARK)
        check_symbols(bridge, lbl, labels)
        check_disasm(bridge, xex, labels)
        check_breakpoints(bridge, labels)
        check_memsearch(bridge)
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
    sys.exit(run(*sys.argv[1:5]))
