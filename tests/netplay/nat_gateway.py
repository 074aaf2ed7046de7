"""A home gateway's port-mapping service on 127.0.0.1, built from the message layouts of
RFC 6887 (PCP) and RFC 6886 (NAT-PMP), for the online-play port-mapping tests.

usage: nat_gateway.py MODE
Prints "port N", then one line per request it understood:
  "pcp map lifetime=L port=P suggested=S nonce=HEX"   (a release has lifetime=0)
  "natpmp addr" / "natpmp map lifetime=L port=P suggested=S"
  "bad REASON" for a request that breaks the layout.
Modes: pcp, pcp-unmapped, pcp-refuse2, pcp-v0, pcp-wrong-nonce, natpmp, natpmp-refuse-map,
silent.
Stops by itself after 60 seconds.
"""
import socket
import struct
import sys
import time

EXTERNAL = bytes([198, 51, 100, 9])


def main():
    mode = sys.argv[1]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(0.2)
    print("port %d" % s.getsockname()[1], flush=True)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            data, peer = s.recvfrom(2048)
        except socket.timeout:
            continue
        if len(data) >= 2 and data[0] == 2:
            pcp(s, mode, data, peer)
        elif len(data) >= 2 and data[0] == 0:
            if data[1] == 0 and len(data) == 2:
                print("natpmp addr", flush=True)
                if mode in ("natpmp", "natpmp-refuse-map", "pcp-v0"):
                    s.sendto(struct.pack(">BBHI", 0, 128, 0, int(time.monotonic())) + EXTERNAL, peer)
            elif data[1] == 1 and len(data) == 12:
                _, _, _, internal, suggested, lifetime = struct.unpack(">BBHHHI", data)
                print("natpmp map lifetime=%d port=%d suggested=%d" % (lifetime, internal, suggested), flush=True)
                if mode == "natpmp":
                    s.sendto(struct.pack(">BBHIHHI", 0, 129, 0, int(time.monotonic()), internal, 40001, 3600),
                             peer)
                elif mode == "natpmp-refuse-map":
                    s.sendto(struct.pack(">BBHIHHI", 0, 129, 2, 0, internal, 0, 0), peer)
            else:
                print("bad natpmp", flush=True)


def pcp(s, mode, data, peer):
    if len(data) != 60:
        print("bad length %d" % len(data), flush=True)
        return
    version, opcode, _, lifetime = struct.unpack(">BBHI", data[:8])
    client = data[8:24]
    nonce = data[24:36]
    protocol = data[36]
    internal, suggested = struct.unpack(">HH", data[40:44])
    suggested_addr = data[44:60]
    if opcode != 1 or protocol != 17 or client != bytes(10) + b"\xff\xff" + bytes([127, 0, 0, 1]) \
            or suggested_addr != bytes(16) or data[2:4] != b"\0\0" or data[37:40] != bytes(3):
        print("bad pcp layout", flush=True)
        return
    print("pcp map lifetime=%d port=%d suggested=%d nonce=%s" % (lifetime, internal, suggested, nonce.hex()),
          flush=True)
    if mode == "natpmp":
        # A NAT-PMP-only gateway answers a version it does not speak with a short reply.
        s.sendto(struct.pack(">BBHI", 0, 0x80 | opcode, 1, 0), peer)
        return
    if mode in ("pcp-v0", "natpmp-refuse-map"):
        # Another version's answer of full size: PCP ends at once.
        s.sendto(bytes(60), peer)
        return
    if mode == "silent":
        return
    result = 2 if mode == "pcp-refuse2" else 0
    if mode == "pcp-wrong-nonce":
        nonce = bytes(b ^ 0xFF for b in nonce)
    ext = bytes(10) + b"\xff\xff" + EXTERNAL if mode != "pcp-unmapped" else bytes([0x20, 1, 0xd, 0xb8]) + bytes(12)
    answer = struct.pack(">BBBBII", 2, 0x81, 0, result, 7200 if lifetime else 0, int(time.monotonic())) + bytes(12)
    answer += nonce + bytes([17]) + bytes(3) + struct.pack(">HH", internal, 40000) + ext
    assert len(answer) == 60
    s.sendto(answer, peer)


if __name__ == "__main__":
    sys.exit(main())
