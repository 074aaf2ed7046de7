#!/usr/bin/env python3
"""Plays the emulated machine's TCP against the built-in gateway with scapy.

make OUT   writes the machine's frames, one Ethernet frame in hex per line: a handshake with
           the test page (MSS 1400 behind two NOPs), a segment ahead of the expected one, the
           HTTP request, a duplicate of it, a RST outside the window, the acknowledgment of the
           whole page with the machine's FIN; then a second handshake reset by a RST inside
           the window, and a SYN to a port nobody listens on.
check IN   parses the gateway's frames and prints one line per TCP segment with the checksums
           recomputed by scapy.
"""
import sys

from scapy.all import IP, TCP, Ether, Raw  # noqa: E402

from emunet_scapy import checksum_ok  # noqa: E402

GATEWAY_MAC = "02:e6:27:c1:32:11"
CLIENT_MAC = "02:00:00:00:00:65"
CLIENT = "192.168.0.101"
GATEWAY = "192.168.0.1"
REQUEST = b"GET / HTTP/1.0\r\n\r\n"
# The gateway's ISN is 1 and the answer is a 122-byte header and the 8,103-byte page.
PAGE_END = 2 + 122 + 8103


def seg(sport, dport, flags, seq, ack=0, data=b"", options=None):
    tcp = TCP(sport=sport, dport=dport, flags=flags, seq=seq, ack=ack, window=65535,
              options=options or [])
    pkt = Ether(dst=GATEWAY_MAC, src=CLIENT_MAC) / IP(src=CLIENT, dst=GATEWAY) / tcp
    return pkt / Raw(data) if data else pkt


def make(path):
    frames = [
        seg(40000, 80, "S", 1000, options=[("NOP", None), ("NOP", None), ("MSS", 1400)]),
        seg(40000, 80, "A", 1001, 2),
        seg(40000, 80, "PA", 1101, 2, b"later"),
        seg(40000, 80, "PA", 1001, 2, REQUEST),
        seg(40000, 80, "PA", 1001, 2, REQUEST),
        seg(40000, 80, "R", 1019 + 40000),
        seg(40000, 80, "FA", 1019, PAGE_END + 1),
        seg(40001, 80, "S", 5000),
        seg(40001, 80, "R", 5001),
        seg(40002, 81, "S", 7000),
    ]
    with open(path, "w") as f:
        for frame in frames:
            f.write(bytes(frame).hex() + "\n")


def check(path):
    with open(path) as f:
        for line in f:
            pkt = Ether(bytes.fromhex(line.strip()))
            if TCP not in pkt:
                print("OTHER " + pkt.summary())
                continue
            t = pkt[TCP]
            mss = [v for k, v in t.options if k == "MSS"]
            print("TCP %d>%d flags=%s seq=%d ack=%d len=%d win=%d mss=%s ipsum=%s tcpsum=%s" %
                  (t.sport, t.dport, t.flags, t.seq, t.ack, len(bytes(t.payload)), t.window,
                   mss[0] if mss else "-", checksum_ok(pkt, IP), checksum_ok(pkt, TCP)))


if __name__ == "__main__":
    {"make": make, "check": check}[sys.argv[1]](sys.argv[2])
