#!/usr/bin/env python3
"""A multiplexer instance of its own on ::1, written from the wire description alone.

  multiplexer_peer.py host PORT OUT   listens on [::1]:PORT and serves one client device
  multiplexer_peer.py client PORT OUT connects to a host device on [::1]:PORT

Each run plays a fixed scenario against the device under test (which a test drives from its
emulated computer), writes what it saw to OUT, one item a line, and exits 0 when every check
held. Every wait is bounded.
"""
import os
import socket
import sys
import time

TIMEOUT = 20.0


def finish(out):
    out.close()
    os.rename(out.name, out.name[: -len(".part")])


def fail(out, message):
    out.write("FAIL " + message + "\n")
    finish(out)
    sys.exit(1)


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def data_length(b):
    return b if b else 256


def read_host_message(sock):
    """One host-to-client message."""
    t = recv_exact(sock, 1)[0]
    if t in (0xA3, 0xA4):
        return bytes([t])
    if t == 0xA0:
        return bytes([t]) + recv_exact(sock, 3)
    if t == 0xA2:
        return bytes([t]) + recv_exact(sock, 1)
    if t == 0xA1:
        head = recv_exact(sock, 4)
        return bytes([t]) + head + recv_exact(sock, data_length(head[3]))
    raise ValueError("unknown host message type %02X" % t)


def read_reply(sock):
    """The next reply, skipping pause and resume."""
    while True:
        m = read_host_message(sock)
        if m[0] not in (0xA3, 0xA4):
            return m


def wait_for(sock, kind):
    while True:
        m = read_host_message(sock)
        if m[0] == kind:
            return


def is_dropped(sock):
    """True when the device closes the connection (end of stream or reset)."""
    try:
        while True:
            chunk = sock.recv(64)
            if not chunk:
                return True
            # pause and resume bytes may come first
            if any(b not in (0xA3, 0xA4) for b in chunk):
                return False
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def command(counter, idbit, block, data=b""):
    return bytes([0xA0, counter, idbit]) + bytes(block) + data


def read_block(aux, status=0x40, count=4):
    # device, unit, command, status, buffer (2), timeout, spare, count (2), aux (2), extra
    return [0x31, 0x01, 0x52, status, 0x00, 0x06, 0x07, 0x00, count & 0xFF, count >> 8, aux & 0xFF, aux >> 8, 0x5A]


def hexs(b):
    return " ".join("%02X" % x for x in b)


def run_client(port, out):
    def connect():
        s = socket.create_connection(("::1", port), timeout=TIMEOUT)
        s.settimeout(TIMEOUT)
        return s

    a = connect()
    d = connect()  # watches the host's busy state
    wait_for(a, 0xA3)
    wait_for(d, 0xA3)
    out.write("resumed\n")

    for name, message in (("bad id", command(1, 0x03, read_block(0))), ("bad type", bytes([0xB7]))):
        s = connect()
        s.sendall(message)
        s.settimeout(5.0)
        if not is_dropped(s):
            fail(out, name + " kept")
        s.close()
        out.write(name + " dropped\n")

    extra = [connect() for _ in range(6)]  # eight in all with a and d
    try:
        ninth = connect()
    except ConnectionResetError:
        # The device took it and reset it before the connect was seen to finish.
        ninth = None
    if ninth:
        ninth.settimeout(5.0)
        if not is_dropped(ninth):
            fail(out, "ninth connection kept")
        ninth.close()
    out.write("ninth dropped\n")
    for s in extra:
        s.close()

    # Pre-emption: a second command while the first is served; only the second is answered.
    a.sendall(command(5, 0x04, read_block(5)))
    wait_for(d, 0xA4)
    a.sendall(command(6, 0x04, read_block(6)))
    m = read_reply(a)
    out.write("reply " + hexs(m) + "\n")

    # A command reply that skips the data phase.
    a.sendall(command(7, 0x04, read_block(7)))
    m = read_reply(a)
    out.write("reply " + hexs(m) + "\n")

    # The host computer aborts: the client hears of the timeout.
    a.sendall(command(8, 0x04, read_block(8)))
    m = read_reply(a)
    out.write("reply " + hexs(m) + "\n")

    # The host computer lets a byte of the command frame, the first data byte and then the
    # operation result time out: the same each time.
    for counter in (9, 10, 11):
        a.sendall(command(counter, 0x04, read_block(counter)))
        m = read_reply(a)
        out.write("reply " + hexs(m) + "\n")

    a.sendall(bytes([0xA1]))
    time.sleep(0.2)
    a.close()
    d.close()


def run_host(port, out):
    ls = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("::1", port))
    ls.listen(1)
    ls.settimeout(TIMEOUT)
    c, _ = ls.accept()
    c.settimeout(TIMEOUT)
    ls.close()
    out.write("accepted\n")
    c.sendall(bytes([0xA3]))

    head = recv_exact(c, 16)
    if head[0] != 0xA0:
        fail(out, "not a command: " + hexs(head))
    body = b""
    if head[6] & 0x80:
        body = recv_exact(c, data_length(head[11]))
    out.write("command " + hexs(head) + (" | " + hexs(body) if body else "") + "\n")
    counter = head[1]
    n = data_length(head[11])
    data = bytes((0x10 + i) & 0xFF for i in range(n))
    # A stale counter first: the device drops it and keeps waiting.
    c.sendall(bytes([0xA0, (counter - 1) & 0xFF, 0x01, 0x00]))
    c.sendall(bytes([0xA1, counter, 0x43, 0x00, n & 0xFF]) + data)
    # Pause, then resume, then a reply that comes outside a wait.
    c.sendall(bytes([0xA4]))
    time.sleep(0.5)
    c.sendall(bytes([0xA3]))
    time.sleep(0.2)
    c.sendall(bytes([0xA0, counter, 0x01, 0x00]))
    time.sleep(0.3)
    c.close()
    out.write("closed\n")


def main():
    mode, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    out = open(path + ".part", "w")
    try:
        if mode == "client":
            run_client(port, out)
        else:
            run_host(port, out)
    except (OSError, EOFError, ValueError) as e:
        fail(out, "%s: %s" % (type(e).__name__, e))
    out.write("done\n")
    finish(out)


if __name__ == "__main__":
    main()
