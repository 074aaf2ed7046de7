#!/usr/bin/env python3
"""Host-side peers of the NAT bridge and VXLAN tunnel tests, all on loopback addresses.

  bridge_peers.py http DIR PORTFILE          HTTP server for DIR on 127.0.0.1
  bridge_peers.py udpecho ADDR PORTFILE      answers each datagram with "echo <port> <data>"
  bridge_peers.py dns PORTFILE LOG           DNS responder (dnslib): every A query gets 10.9.8.7
  bridge_peers.py hold PORTFILE              TCP: per connection, waits for "go N\\n", sends N
                                             bytes, closes at once
  bridge_peers.py sink PORTFILE              TCP: reads to the end, answers "got N SUM", closes
  bridge_peers.py vxlan-check HEX DST SRC TYPE LEN  decodes a datagram with scapy
  bridge_peers.py vxlan-send PORT            sends the tunnel's test datagrams (built with scapy)

Servers bind port 0, write the port to PORTFILE (through a rename) and stop by themselves
after at most 60 s; the tests stop them sooner.
"""
import os
import socket
import sys
import threading
import time

LIFETIME = 60.0


def publish(path, port):
    with open(path + ".part", "w") as f:
        f.write(str(port))
    os.rename(path + ".part", path)


def exit_later():
    threading.Timer(LIFETIME, lambda: os._exit(0)).start()


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def http(directory, portfile):
    import functools
    import http.server

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    publish(portfile, server.server_address[1])
    exit_later()
    server.serve_forever()


def udpecho(address, portfile):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 0))
    publish(portfile, s.getsockname()[1])
    deadline = time.time() + LIFETIME
    s.settimeout(1.0)
    while time.time() < deadline:
        try:
            data, sender = s.recvfrom(4096)
        except socket.timeout:
            continue
        s.sendto(b"echo %d " % sender[1] + data, sender)


def dns(portfile, log):
    from dnslib import A, QTYPE, RR, DNSRecord

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    publish(portfile, s.getsockname()[1])
    deadline = time.time() + LIFETIME
    s.settimeout(1.0)
    while time.time() < deadline:
        try:
            data, sender = s.recvfrom(4096)
        except socket.timeout:
            continue
        query = DNSRecord.parse(data)
        reply = query.reply()
        for q in query.questions:
            if q.qtype == QTYPE.A:
                reply.add_answer(RR(q.qname, QTYPE.A, rdata=A("10.9.8.7"), ttl=60))
        with open(log, "a") as f:
            f.write("%s %d\n" % (query.q.qname, query.header.id))
        s.sendto(reply.pack(), sender)


def serve_tcp(portfile, per_connection):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    publish(portfile, listener.getsockname()[1])
    exit_later()
    while True:
        conn, _ = listener.accept()
        conn.settimeout(30.0)
        threading.Thread(target=per_connection, args=(conn,), daemon=True).start()


def hold_one(conn):
    line = b""
    try:
        while not line.endswith(b"\n"):
            chunk = conn.recv(100)
            if not chunk:
                return
            line += chunk
        n = int(line.split()[1])
        conn.sendall(pattern(n))
    except (OSError, ValueError):
        pass
    finally:
        conn.close()


def sink_one(conn):
    total = 0
    checksum = 0
    try:
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            total += len(chunk)
            checksum = (checksum + sum(chunk)) & 0xFFFFFFFF
        conn.sendall(b"got %d %d\n" % (total, checksum))
    except OSError:
        pass
    finally:
        conn.close()


def vxlan_check(hexdata, dst, src, ethertype, length):
    from scapy.layers.l2 import Ether
    from scapy.layers.vxlan import VXLAN

    raw = bytes.fromhex(hexdata)
    v = VXLAN(raw)
    problems = []
    if len(raw) != int(length):
        problems.append("length %d" % len(raw))
    if v.flags != 0x08:
        problems.append("flags %s" % v.flags)
    if v.vni != 0:
        problems.append("vni %d" % v.vni)
    if bytes(raw[1:4]) != b"\0\0\0" or raw[7] != 0:
        problems.append("reserved bytes set")
    inner = v.payload
    if not isinstance(inner, Ether):
        inner = Ether(raw[8:])
    if inner.dst != dst or inner.src != src or inner.type != int(ethertype, 16):
        problems.append("inner %s %s %04x" % (inner.dst, inner.src, inner.type))
    if problems:
        print("VXLAN check failed: " + ", ".join(problems))
        sys.exit(1)


def vxlan_send(port):
    from scapy.layers.l2 import Ether
    from scapy.layers.vxlan import VXLAN

    port = int(port)
    dst, src = "02:00:00:00:00:65", "02:00:00:00:00:77"

    def frame(flags, vni, payload, ethertype=0x88B5):
        return bytes(VXLAN(flags=flags, vni=vni) / Ether(dst=dst, src=src, type=ethertype) / payload)

    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind(("127.0.0.2", 0))
    other.sendto(frame(0x08, 0, b"from another host"), ("127.0.0.1", port))
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.bind(("127.0.0.1", 0))
    sends = [
        frame(0x08, 0, b"")[:21],            # one short of the smallest
        frame(0x08, 0, b"x" * 1489),         # 1,511 bytes: one too many
        frame(0x08, 0, b""),                 # 22 bytes: just the EtherType and nothing else
        frame(0x08, 5, b"wrong network"),    # identifier 5 with the I flag: not ours
        frame(0x00, 5, b"no flag, any id"),  # without the flag the identifier is not looked at
        frame(0x08, 0, b"y" * 1488),         # 1,510 bytes: the largest taken
        frame(0x08, 0, b"last", 0x88B6),     # the marker
    ]
    for d in sends:
        peer.sendto(d, ("127.0.0.1", port))
        time.sleep(0.005)


def main():
    mode = sys.argv[1]
    args = sys.argv[2:]
    if mode == "http":
        http(*args)
    elif mode == "udpecho":
        udpecho(*args)
    elif mode == "dns":
        dns(*args)
    elif mode == "hold":
        serve_tcp(args[0], hold_one)
    elif mode == "sink":
        serve_tcp(args[0], sink_one)
    elif mode == "vxlan-check":
        vxlan_check(*args)
    elif mode == "vxlan-send":
        vxlan_send(*args)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
