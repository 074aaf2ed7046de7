#!/usr/bin/env python3
"""Plays the emulated machine against the gateway's IP and UDP layers with scapy.

make OUT   writes the machine's frames, one Ethernet frame in hex per line: an ARP reply that
           nobody asked for, UDP datagrams to the echo port (scapy's checksum, none, a wrong
           one, an odd length), one to an outside address for the bridge, an ARP request, and
           last the ARP reply that answers the gateway's request.
check IN   parses the gateway's frames and prints one line per frame: ARP fields, or the IP
           and UDP fields with the checksums recomputed by scapy.
"""
import sys

from scapy.all import ARP, IP, UDP, Ether, Raw  # noqa: E402

GATEWAY_MAC = "02:e6:27:c1:32:11"
HOST_MAC = "02:00:00:00:00:65"
GATEWAY = "192.168.0.1"
HOST = "192.168.0.101"


def make(path):
    frames = [
        # Not asked for: must not enter the cache.
        Ether(dst=GATEWAY_MAC, src="02:00:00:00:00:66") /
        ARP(op=2, hwsrc="02:00:00:00:00:66", psrc="192.168.0.102", hwdst=GATEWAY_MAC, pdst=GATEWAY),
        Ether(dst=GATEWAY_MAC, src=HOST_MAC) / IP(src=HOST, dst=GATEWAY, ttl=64) /
        UDP(sport=1234, dport=7) / Raw(b"hello"),
        Ether(dst=GATEWAY_MAC, src=HOST_MAC) / IP(src=HOST, dst=GATEWAY) /
        UDP(sport=1235, dport=7, chksum=0) / Raw(b"nosum"),
        Ether(dst=GATEWAY_MAC, src=HOST_MAC) / IP(src=HOST, dst=GATEWAY) /
        UDP(sport=1236, dport=7, chksum=0x1234) / Raw(b"bad"),
        Ether(dst=GATEWAY_MAC, src=HOST_MAC) /
        IP(src=HOST, dst="10.1.2.3", id=0x4242, tos=0x10, flags="DF", ttl=5) /
        UDP(sport=1237, dport=5000) / Raw(b"bridged"),
        # Answering requests is not the IP layer's: this one only has to decode.
        Ether(dst="ff:ff:ff:ff:ff:ff", src=HOST_MAC) /
        ARP(op=1, hwsrc=HOST_MAC, psrc=HOST, pdst=GATEWAY),
        Ether(dst=GATEWAY_MAC, src=HOST_MAC) / IP(src=HOST, dst=GATEWAY) /
        UDP(sport=1238, dport=7) / Raw(b"odd length"[:7]),
        Ether(dst=GATEWAY_MAC, src=HOST_MAC) /
        ARP(op=2, hwsrc=HOST_MAC, psrc=HOST, hwdst=GATEWAY_MAC, pdst=GATEWAY),
    ]
    with open(path, "w") as f:
        for frame in frames:
            f.write(bytes(frame).hex() + "\n")


def udp_checksum_ok(pkt):
    sent = pkt[UDP].chksum
    if sent == 0:
        return "none"
    return checksum_ok(pkt, UDP)


def checksum_ok(pkt, layer):
    fresh = pkt.copy()
    del fresh[layer].chksum
    fresh = Ether(bytes(fresh))
    return "ok" if fresh[layer].chksum == pkt[layer].chksum else "bad"


def ip_checksum_ok(pkt):
    return checksum_ok(pkt, IP)


def check(path):
    with open(path) as f:
        for line in f:
            pkt = Ether(bytes.fromhex(line.strip()))
            if ARP in pkt:
                a = pkt[ARP]
                print("ARP op=%d %s>%s hwsrc=%s psrc=%s hwdst=%s pdst=%s len=%d" %
                      (a.op, pkt.src, pkt.dst, a.hwsrc, a.psrc, a.hwdst, a.pdst, len(pkt)))
            elif UDP in pkt:
                ip, udp = pkt[IP], pkt[UDP]
                print("UDP %s>%s %s:%d>%s:%d ttl=%d id=%d ipsum=%s udplen=%d sum=%s data=%s" %
                      (pkt.src, pkt.dst, ip.src, udp.sport, ip.dst, udp.dport, ip.ttl, ip.id,
                       ip_checksum_ok(pkt), udp.len, udp_checksum_ok(pkt), bytes(udp.payload).decode()))
            else:
                print("OTHER " + pkt.summary())


if __name__ == "__main__":
    {"make": make, "check": check}[sys.argv[1]](sys.argv[2])
