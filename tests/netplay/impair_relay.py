#!/usr/bin/python3
"""An impaired network between two online-play peers on 127.0.0.1, for the coordinator tests.

Two services, each optional:
  --relay            the lobby's UDP relay: a "QSGR" datagram (magic, 16-byte session id at 4,
                     role byte at 20) records its sender as that role of that session; a "QSDF"
                     relay frame (same header, then a packet) goes whole to the address registered
                     for the other role of its session, sent from the relay's own socket.
  --proxy HOST:PORT  a plain UDP proxy: datagrams to the joiner-facing socket go to HOST:PORT from
                     a second socket; datagrams arriving there go back to the joiner's last address.

Both impair the traffic per direction ("hj" host to joiner, "jh" joiner to host) as --config
says, a JSON object {"hj": {...}, "jh": {...}} with any of: loss (probability), burst (probability
that a loss burst starts), burst_len (datagrams lost in a burst), delay and jitter (milliseconds:
delay + uniform(-jitter, +jitter), at least 0), reorder (probability of an extra delay of
delay + jitter + 20 ms, which lands the datagram behind later ones), dup (probability of a second
copy 1 ms later). Registrations pass unimpaired. All random choices come from one generator seeded
with --seed.

Time is the test's, not the wall clock's: the test sends "tick MS" to the control socket before
each step; the script then first reads every datagram already waiting (sent during the previous
step, so stamped with the previous time), moves its clock to MS, sends everything due by then and
answers "ok MS COUNT". Loopback delivery is complete when sendto returns, so once the answer
arrives the released datagrams are waiting in the receivers' sockets. "silence relay|proxy 0|1"
drops all traffic of that service while set; "stats" answers counts; "quit" ends the script. It
also ends by itself after --deadline seconds of wall-clock time.

It prints one line when ready: "ready ctl=N relay=N proxy=N" (0 for a service not running).
"""

import argparse
import heapq
import json
import random
import select
import socket
import sys
import time

MAGIC_REGISTER = b"QSGR"
MAGIC_FRAME = b"QSDF"


class Direction:
    def __init__(self, cfg, rng):
        self.loss = float(cfg.get("loss", 0.0))
        self.burst = float(cfg.get("burst", 0.0))
        self.burst_len = int(cfg.get("burst_len", 0))
        self.delay = float(cfg.get("delay", 0.0))
        self.jitter = float(cfg.get("jitter", 0.0))
        self.reorder = float(cfg.get("reorder", 0.0))
        self.dup = float(cfg.get("dup", 0.0))
        self.rng = rng
        self.burst_left = 0
        self.passed = 0
        self.dropped = 0

    def schedule(self, now):
        """Release times for one datagram: empty when it is lost."""
        if self.burst_left > 0:
            self.burst_left -= 1
            self.dropped += 1
            return []
        if self.burst_len > 0 and self.rng.random() < self.burst:
            self.burst_left = self.burst_len - 1
            self.dropped += 1
            return []
        if self.rng.random() < self.loss:
            self.dropped += 1
            return []
        d = self.delay + (self.rng.uniform(-self.jitter, self.jitter) if self.jitter else 0.0)
        if self.rng.random() < self.reorder:
            d += self.delay + self.jitter + 20
        at = now + max(0, int(round(d)))
        times = [at]
        if self.rng.random() < self.dup:
            times.append(at + 1)
        self.passed += 1
        return times


def udp_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind(("127.0.0.1", 0))
    s.setblocking(False)
    return s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--deadline", type=float, default=120.0)
    ap.add_argument("--relay", action="store_true")
    ap.add_argument("--proxy", default="")
    ap.add_argument("--config", default="{}")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    cfg = json.loads(args.config)
    dirs = {"hj": Direction(cfg.get("hj", {}), rng), "jh": Direction(cfg.get("jh", {}), rng)}

    ctl = udp_socket()
    relay = udp_socket() if args.relay else None
    facing_joiner = facing_host = None
    host_addr = None
    if args.proxy:
        h, p = args.proxy.rsplit(":", 1)
        host_addr = (h, int(p))
        facing_joiner = udp_socket()
        facing_host = udp_socket()

    registry = {}  # (session id, role) -> address
    joiner_addr = None
    silent = {"relay": False, "proxy": False}
    queue = []  # (release ms, sequence, socket, address, bytes)
    seq = 0
    now = 0
    forwarded = 0

    def enqueue(direction, sock, addr, data):
        nonlocal seq
        for at in dirs[direction].schedule(now):
            heapq.heappush(queue, (at, seq, sock, addr, data))
            seq += 1

    def on_relay(data, src):
        if len(data) >= 24 and data[:4] == MAGIC_REGISTER:
            registry[(data[4:20], data[20])] = src
            return
        if silent["relay"] or len(data) < 24 or data[:4] != MAGIC_FRAME or data[20] > 1:
            return
        role = data[20]
        target = registry.get((data[4:20], role ^ 1))
        if target is not None:
            enqueue("hj" if role == 0 else "jh", relay, target, data)

    def on_facing_joiner(data, src):
        nonlocal joiner_addr
        joiner_addr = src
        if not silent["proxy"]:
            enqueue("jh", facing_host, host_addr, data)

    def on_facing_host(data, src):
        if not silent["proxy"] and src == host_addr and joiner_addr is not None:
            enqueue("hj", facing_joiner, joiner_addr, data)

    handlers = []
    if relay:
        handlers.append((relay, on_relay))
    if facing_joiner:
        handlers.append((facing_joiner, on_facing_joiner))
        handlers.append((facing_host, on_facing_host))

    def drain():
        for sock, handler in handlers:
            while True:
                try:
                    data, src = sock.recvfrom(65536)
                except BlockingIOError:
                    break
                handler(data, src)

    print("ready ctl=%d relay=%d proxy=%d" % (ctl.getsockname()[1], relay.getsockname()[1] if relay else 0,
                                             facing_joiner.getsockname()[1] if facing_joiner else 0), flush=True)

    deadline = time.monotonic() + args.deadline
    while time.monotonic() < deadline:
        readable, _, _ = select.select([ctl], [], [], 0.5)
        if not readable:
            continue
        try:
            cmd, who = ctl.recvfrom(256)
        except BlockingIOError:
            continue
        words = cmd.decode("ascii", "replace").split()
        if not words:
            continue
        if words[0] == "tick" and len(words) == 2:
            drain()
            now = max(now, int(words[1]))
            released = 0
            while queue and queue[0][0] <= now:
                _, _, sock, addr, data = heapq.heappop(queue)
                sock.sendto(data, addr)
                released += 1
            forwarded += released
            ctl.sendto(("ok %d %d" % (now, released)).encode(), who)
        elif words[0] == "silence" and len(words) == 3 and words[1] in silent:
            drain()
            silent[words[1]] = words[2] == "1"
            ctl.sendto(b"ok", who)
        elif words[0] == "stats":
            ctl.sendto(("stats forwarded=%d hj_passed=%d hj_dropped=%d jh_passed=%d jh_dropped=%d" %
                        (forwarded, dirs["hj"].passed, dirs["hj"].dropped, dirs["jh"].passed,
                         dirs["jh"].dropped)).encode(), who)
        elif words[0] == "quit":
            ctl.sendto(b"bye", who)
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
