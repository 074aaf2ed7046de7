#!/usr/bin/env python3
"""A station on the Ethernet cartridge's segment, reached through its VXLAN tunnel on 127.0.0.1.

  dragoncart_vxlan_peer.py TUNNEL_PORT PEER_PORT CONTROL_PORT OUT

Binds 127.0.0.1:PEER_PORT, sends VXLAN datagrams to 127.0.0.1:TUNNEL_PORT and, with scapy,
takes a DHCP lease, asks for the gateway's hardware address, pings the gateway and fetches its
test page over TCP. Emulated time passes only while this peer waits: before each wait it sends
"W" to 127.0.0.1:CONTROL_PORT, and the test then runs the emulation 10 ms further; "D" ends.

OUT gets one line per frame sent or received, fields separated by ';':
  direction;hex;eth.src;eth.dst;ip.src;ip.dst;ip.proto;udp.srcport;udp.dstport;tcp.srcport;
  tcp.dstport;tcp.flags;icmp.type;arp.opcode;dhcp message type
then "result;<lease>;<gateway mac>;<page bytes>;<http status line>". Stops by itself after 60 s.
"""
import os
import socket
import sys
import threading
import time

from scapy.all import ARP, BOOTP, DHCP, ICMP, IP, TCP, UDP, Ether, Raw

MAC = "02:00:00:00:00:99"
GATEWAY = "192.168.0.1"
BROADCAST = "ff:ff:ff:ff:ff:ff"


def main():
    tunnel_port, peer_port, control_port = (int(a) for a in sys.argv[1:4])
    out_path = sys.argv[4]
    threading.Timer(60.0, lambda: os._exit(3)).start()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", peer_port))
    sock.settimeout(0.02)
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    lines = []

    def fields(direction, frame):
        e = Ether(frame)
        f = [direction, frame.hex(), e.src, e.dst]
        ip = e.getlayer(IP)
        f += [ip.src, ip.dst, str(ip.proto)] if ip else ["", "", ""]
        udp = e.getlayer(UDP)
        f += [str(udp.sport), str(udp.dport)] if udp else ["", ""]
        tcp = e.getlayer(TCP)
        f += [str(tcp.sport), str(tcp.dport), "0x%04x" % int(tcp.flags)] if tcp else ["", "", ""]
        icmp = e.getlayer(ICMP)
        f.append(str(icmp.type) if icmp else "")
        arp = e.getlayer(ARP)
        f.append(str(arp.op) if arp else "")
        dhcp = e.getlayer(DHCP)
        mtype = ""
        if dhcp:
            for opt in dhcp.options:
                if isinstance(opt, tuple) and opt[0] == "message-type":
                    mtype = str(opt[1])
        f.append(mtype)
        lines.append(";".join(f))

    def send(pkt):
        frame = bytes(pkt)
        fields("sent", frame)
        sock.sendto(b"\x08\x00\x00\x00\x00\x00\x00\x00" + frame, ("127.0.0.1", tunnel_port))

    def wait_for(match, limit=400):
        """Frames until match(frame) returns true; each 20 ms without one costs a W."""
        for _ in range(limit):
            control.sendto(b"W", ("127.0.0.1", control_port))
            while True:
                try:
                    data, addr = sock.recvfrom(2048)
                except socket.timeout:
                    break
                if addr[0] != "127.0.0.1" or len(data) < 22 or data[0] != 0x08:
                    continue
                frame = data[8:]
                fields("recv", frame)
                e = Ether(frame)
                if match(e):
                    return e
        raise SystemExit("timed out")

    # DHCP: discover, offer, request, acknowledgment.
    xid = 0x139C0DE
    chaddr = bytes.fromhex(MAC.replace(":", ""))
    send(Ether(src=MAC, dst=BROADCAST) / IP(src="0.0.0.0", dst="255.255.255.255") / UDP(sport=68, dport=67) /
         BOOTP(chaddr=chaddr, xid=xid, flags=0x8000) / DHCP(options=[("message-type", "discover"), "end"]))
    offer = wait_for(lambda e: e.haslayer(BOOTP) and e[BOOTP].xid == xid and e[BOOTP].op == 2)
    lease = offer[BOOTP].yiaddr
    server = offer[IP].src
    send(Ether(src=MAC, dst=BROADCAST) / IP(src="0.0.0.0", dst="255.255.255.255") / UDP(sport=68, dport=67) /
         BOOTP(chaddr=chaddr, xid=xid, flags=0x8000) /
         DHCP(options=[("message-type", "request"), ("requested_addr", lease), ("server_id", server), "end"]))
    wait_for(lambda e: e.haslayer(DHCP) and e[BOOTP].xid == xid and ("message-type", 5) in e[DHCP].options)

    # ARP for the gateway.
    send(Ether(src=MAC, dst=BROADCAST) / ARP(op=1, hwsrc=MAC, psrc=lease, pdst=GATEWAY))
    reply = wait_for(lambda e: e.haslayer(ARP) and e[ARP].op == 2 and e[ARP].psrc == GATEWAY)
    gw_mac = reply[ARP].hwsrc

    # Ping.
    send(Ether(src=MAC, dst=gw_mac) / IP(src=lease, dst=GATEWAY, id=1) / ICMP(type=8, id=0x139, seq=1) /
         Raw(b"quelvan-ping-" * 4))
    wait_for(lambda e: e.haslayer(ICMP) and e[ICMP].type == 0 and e[ICMP].id == 0x139)

    # HTTP over TCP, acknowledging in-order data.
    sport, seq = 40139, 1000
    base = Ether(src=MAC, dst=gw_mac) / IP(src=lease, dst=GATEWAY)
    send(base / TCP(sport=sport, dport=80, flags="S", seq=seq, window=8192, options=[("MSS", 1460)]))
    synack = wait_for(lambda e: e.haslayer(TCP) and e[TCP].dport == sport and e[TCP].flags.S and e[TCP].flags.A)
    seq += 1
    ack = synack[TCP].seq + 1
    request = b"GET / HTTP/1.0\r\nHost: 192.168.0.1\r\n\r\n"
    send(base / TCP(sport=sport, dport=80, flags="PA", seq=seq, ack=ack, window=8192) / Raw(request))
    seq += len(request)
    body = b""
    fin = False
    while not fin:
        seg = wait_for(lambda e: e.haslayer(TCP) and e[TCP].dport == sport)
        t = seg[TCP]
        data = bytes(t.payload)
        if t.seq == ack and data:
            body += data
            ack += len(data)
        if t.flags.F and t.seq + len(data) == ack:
            ack += 1
            fin = True
        send(base / TCP(sport=sport, dport=80, flags="A", seq=seq, ack=ack, window=8192))
    send(base / TCP(sport=sport, dport=80, flags="FA", seq=seq, ack=ack, window=8192))
    wait_for(lambda e: e.haslayer(TCP) and e[TCP].dport == sport and e[TCP].ack == seq + 1)

    head, _, page = body.partition(b"\r\n\r\n")
    status = head.split(b"\r\n")[0].decode("latin-1")
    lines.append("result;%s;%s;%d;%s" % (lease, gw_mac, len(page), status))
    with open(out_path + ".part", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.rename(out_path + ".part", out_path)
    control.sendto(b"D", ("127.0.0.1", control_port))
    os._exit(0)


if __name__ == "__main__":
    main()
