#!/usr/bin/env python3
"""Plays the emulated machine against the built-in gateway with scapy.

make OUT   writes the machine's frames, one Ethernet frame in hex per line: an ARP request
           for the gateway, a DHCP DISCOVER and REQUEST from a client with no address, a
           REQUEST for .150 from a second client and then from the first (refused), echo
           requests to the gateway, to an outside host and one too long, and a RELEASE.
check IN   parses the gateway's frames and prints one line per frame: ARP fields, DHCP
           fields and options, or ICMP fields, with the checksums recomputed by scapy.
"""
import sys

from scapy.all import ARP, BOOTP, DHCP, ICMP, IP, UDP, Ether, Raw  # noqa: E402

from emunet_scapy import checksum_ok  # noqa: E402

GATEWAY_MAC = "02:e6:27:c1:32:11"
CLIENT_MAC = "02:00:00:00:00:65"
OTHER_MAC = "02:00:00:00:00:66"
GATEWAY = "192.168.0.1"


def mac_bytes(mac):
    return bytes.fromhex(mac.replace(":", "")) + bytes(10)


def dhcp(mac, xid, options, src="0.0.0.0", ciaddr="0.0.0.0", flags=0x8000):
    return (Ether(dst="ff:ff:ff:ff:ff:ff", src=mac) / IP(src=src, dst="255.255.255.255") /
            UDP(sport=68, dport=67) /
            BOOTP(op=1, xid=xid, flags=flags, ciaddr=ciaddr, chaddr=mac_bytes(mac)) /
            DHCP(options=options + ["end"]))


def ping(dst, seq, data):
    return (Ether(dst=GATEWAY_MAC, src=CLIENT_MAC) / IP(src="192.168.0.101", dst=dst) /
            ICMP(type=8, id=0x77, seq=seq) / Raw(data))


def make(path):
    frames = [
        Ether(dst="ff:ff:ff:ff:ff:ff", src=CLIENT_MAC) /
        ARP(op=1, hwsrc=CLIENT_MAC, psrc="192.168.0.101", pdst=GATEWAY),
        dhcp(CLIENT_MAC, 0x1001, [("message-type", "discover")]),
        dhcp(CLIENT_MAC, 0x1002, [("message-type", "request"), ("requested_addr", "192.168.0.101"),
                                  ("server_id", "1.1.0.0")]),
        dhcp(OTHER_MAC, 0x2001, [("message-type", "request"), ("requested_addr", "192.168.0.150")],
             flags=0),
        dhcp(CLIENT_MAC, 0x1003, [("message-type", "request"), ("requested_addr", "192.168.0.150")]),
        ping(GATEWAY, 1, b"ping the gateway"),
        ping("10.1.2.3", 2, b"odd"),
        ping(GATEWAY, 3, bytes(600)),
        dhcp(CLIENT_MAC, 0x1004, [("message-type", "release"), ("server_id", "1.1.0.0")],
             src="192.168.0.101", ciaddr="192.168.0.101", flags=0),
    ]
    with open(path, "w") as f:
        for frame in frames:
            f.write(bytes(frame).hex() + "\n")


def check(path):
    with open(path) as f:
        for line in f:
            pkt = Ether(bytes.fromhex(line.strip()))
            if ARP in pkt:
                a = pkt[ARP]
                print("ARP op=%d %s>%s hwsrc=%s psrc=%s hwdst=%s pdst=%s" %
                      (a.op, pkt.src, pkt.dst, a.hwsrc, a.psrc, a.hwdst, a.pdst))
            elif DHCP in pkt:
                ip, b = pkt[IP], pkt[BOOTP]
                options = ["%s=%s" % o[:2] for o in pkt[DHCP].options if isinstance(o, tuple)]
                print("DHCP %s>%s %s:%d>%s:%d ipsum=%s udpsum=%s op=%d xid=%#x yiaddr=%s siaddr=%s %s" %
                      (pkt.src, pkt.dst, ip.src, pkt[UDP].sport, ip.dst, pkt[UDP].dport,
                       checksum_ok(pkt, IP), checksum_ok(pkt, UDP), b.op, b.xid, b.yiaddr, b.siaddr,
                       " ".join(options)))
            elif ICMP in pkt:
                ip, icmp = pkt[IP], pkt[ICMP]
                print("ICMP %s>%s %s>%s ttl=%d ipsum=%s type=%d code=%d id=%#x seq=%d sum=%s data=%s" %
                      (pkt.src, pkt.dst, ip.src, ip.dst, ip.ttl, checksum_ok(pkt, IP), icmp.type,
                       icmp.code, icmp.id, icmp.seq, checksum_ok(pkt, ICMP),
                       bytes(icmp.payload).decode()))
            else:
                print("OTHER " + pkt.summary())


if __name__ == "__main__":
    {"make": make, "check": check}[sys.argv[1]](sys.argv[2])
