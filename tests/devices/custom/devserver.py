#!/usr/bin/python3
# A device server of our own for the custom device's link tests, on 127.0.0.1 only.
#
# Usage: devserver.py PORT LOGFILE READYFILE
# Listens on 127.0.0.1:PORT, writes READYFILE once listening, and serves one connection after
# the other. Every packet from the device is logged to LOGFILE as "cmd address value" (Error
# packets as "error <text>"), flushed before any answer. Answers:
#   ColdReset, WarmReset, WriteByte: reply 0
#   ReadByte / DebugReadByte: reply 0x1200 + (address & 0xFF)
#   ScriptEvent address 1: reply value * 2
#   ScriptEvent address 2: segment requests (write, fill, overlapping copy, read back, list)
#                          before the reply: 1 when everything read back as expected
#   ScriptEvent address 3: every malformed request, then reply 33
#   ScriptEvent address 4: an interrupt (11, 22), then reply 44
#   ScriptEvent address 9: the server kills itself without replying
# Every wait is bounded: the server ends after 60 s without a connection or data.
import os
import signal
import socket
import struct
import sys

PORT, LOG, READY = int(sys.argv[1]), sys.argv[2], sys.argv[3]
log = open(LOG, 'a', buffering=1)


def recv_exact(conn, n):
    data = b''
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError('closed')
        data += chunk
    return data


def reply(conn, value):
    conn.sendall(b'\x01' + struct.pack('<I', value & 0xFFFFFFFF))


def segment_requests(conn):
    # Segment 0 is 64 bytes, segment 1 is 16.
    req = b''
    req += b'\x07' + struct.pack('<BII', 0, 0, 4) + b'ABCD'            # write "ABCD" at 0
    req += b'\x0D' + struct.pack('<BIBI', 0, 4, 0x5A, 4)                # fill 4..7 with $5A
    req += b'\x08' + struct.pack('<BIBII', 0, 2, 0, 0, 8)               # move 0..7 to 2..9
    req += b'\x06' + struct.pack('<BII', 0, 0, 10)                      # read 0..9 back
    req += b'\x06' + struct.pack('<BII', 1, 16, 0)                      # empty read at the end
    req += b'\x0A'                                                      # list the segments
    req += b'\x00'                                                      # nop
    conn.sendall(req)
    back = recv_exact(conn, 10)
    ok = back == b'ABABCDZZZZ'
    count = struct.unpack('<I', recv_exact(conn, 4))[0]
    names = []
    for _ in range(count):
        n = struct.unpack('<I', recv_exact(conn, 4))[0]
        names.append(recv_exact(conn, n).decode())
    ok = ok and names == ['a', 'b']
    log.write('read %s names %s\n' % (back.hex(), ','.join(names)))
    reply(conn, 1 if ok else 0)


def malformed(conn):
    req = b''
    req += b'\x02' + struct.pack('<BB', 9, 3)                           # EnableMemoryLayer: index
    req += b'\x03' + struct.pack('<BI', 9, 0)                           # SetMemoryLayerOffset: index
    req += b'\x04' + struct.pack('<BBI', 0, 9, 0)                       # SetMemoryLayerSegmentOffset: index
    req += b'\x05' + struct.pack('<BB', 9, 1)                           # SetMemoryLayerReadOnly: index
    req += b'\x06' + struct.pack('<BII', 7, 0, 1)                       # ReadSegmentMemory: index
    req += b'\x06' + struct.pack('<BII', 0, 60, 5)                      # ReadSegmentMemory: range
    req += b'\x07' + struct.pack('<BII', 7, 0, 1)                       # WriteSegmentMemory: index
    req += b'\x07' + struct.pack('<BII', 1, 0xFFFFFFFF, 2) + b'\x00\x00'  # range; data read as nops
    req += b'\x08' + struct.pack('<BIBII', 0, 0, 5, 0, 1)               # CopySegmentMemory: index
    req += b'\x08' + struct.pack('<BIBII', 0, 0, 1, 8, 9)               # CopySegmentMemory: ranges
    req += b'\x0D' + struct.pack('<BIBI', 3, 0, 0, 1)                   # FillSegmentMemory: index
    req += b'\x0D' + struct.pack('<BIBI', 1, 17, 0, 0)                  # FillSegmentMemory: range
    req += b'\x0C' + struct.pack('<B', 1)                               # SetProtocolLevel
    req += b'\x0E'                                                      # an unknown request
    req += b'\x0C' + struct.pack('<B', 2)                               # level 2 is fine
    conn.sendall(req)
    reply(conn, 33)


def serve(conn):
    conn.settimeout(60)
    while True:
        cmd, address, value, tick = struct.unpack('<BIIQ', recv_exact(conn, 17))
        if cmd == 6:
            text = recv_exact(conn, value).decode()
            log.write('error %d %s\n' % (value, text))
            continue
        log.write('%d %d %d\n' % (cmd, address, value))
        if cmd in (3, 4, 5):
            reply(conn, 0)
        elif cmd in (1, 2):
            reply(conn, 0x1200 + (address & 0xFF))
        elif cmd == 7:
            if address == 1:
                reply(conn, value * 2)
            elif address == 2:
                segment_requests(conn)
            elif address == 3:
                malformed(conn)
            elif address == 4:
                conn.sendall(b'\x09' + struct.pack('<II', 11, 22))
                reply(conn, 44)
            elif address == 9:
                log.close()
                os.kill(os.getpid(), signal.SIGKILL)
            else:
                reply(conn, value)


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('127.0.0.1', PORT))
    server.listen(1)
    server.settimeout(60)
    open(READY, 'w').close()
    while True:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            return
        try:
            serve(conn)
        except (ConnectionError, socket.timeout, OSError):
            pass
        finally:
            conn.close()


main()
