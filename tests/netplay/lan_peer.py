"""Another host's side of LAN discovery on the loopback addresses: hears adverts and prints
their fields, or sends adverts (good and bad) built from the 180-byte layout.

usage: lan_peer.py listen HOST PORT COUNT   prints "ready", then one line per advert:
           "w0 w1 b0 b1 b2 b3 v0 v1 v2 first-hex second-hex third-hex length"
       lan_peer.py send HOST PORT           sends the fixed set below, prints "sent"
       lan_peer.py flood HOST PORT N        sends N valid adverts, prints "sent"
Each mode stops by itself within 10 seconds.
"""
import socket
import struct
import sys

LAYOUT = "<4sHH4BQQQB63sB31s32s16s"


def advert(w0, w1, values, first, second, third, magic=b"QNLD", first_len=None):
    return struct.pack(LAYOUT, magic, w0, w1, 9, 8, 7, 6, values[0], values[1], values[2],
                       len(first) if first_len is None else first_len, first, len(second), second, third, bytes(16))


def main():
    mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if mode == "listen":
        s.bind((host, port))
        s.settimeout(5)
        print("ready", flush=True)
        for _ in range(int(sys.argv[4])):
            try:
                data = s.recv(4096)
            except socket.timeout:
                break
            f = struct.unpack(LAYOUT, data[:180])
            first = f[11][:f[10]]
            second = f[13][:f[12]]
            print(" ".join(str(x) for x in f[1:10]), first.hex(), second.hex(), f[14].hex(), len(data), flush=True)
        return 0
    target = (host, port)
    if mode == "flood":
        for i in range(int(sys.argv[4])):
            s.sendto(advert(1, 2, (i, 0, 0), b"flood", b"f", b""), target)
    else:
        s.sendto(advert(3, 4, (5, 6, 7), b"Other Game", b"bob", b"x\0y"), target)
        s.sendto(advert(3, 4, (5, 6, 7), b"short", b"s", b"")[:20], target)
        s.sendto(advert(3, 4, (5, 6, 7), b"magic", b"m", b"", magic=b"QNLX"), target)
        s.sendto(advert(3, 0, (5, 6, 7), b"zero", b"z", b""), target)
        s.sendto(advert(3, 4, (5, 6, 7), b"L" * 63, b"long", b"", first_len=200) + b"tail" * 5, target)
        # The receiver's own texts and second value with another first 64-bit value.
        s.sendto(advert(1, 7, (99, 2, 3), b"Host Game", b"ann", b"Z" * 32), target)
    print("sent", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
