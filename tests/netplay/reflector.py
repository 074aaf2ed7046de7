"""A reflector on 127.0.0.1 that answers the online-play reflector probe ("QSDR", nonce) badly
before, or instead of, answering it well.

usage: reflector.py MODE     (tricky, family6, silent)
Prints "port N", then "probe" for each probe it got. tricky: a 20-byte reply, a reply with
another nonce and one with another magic, then a valid reply naming 203.0.113.7:40000 and,
beyond it, the real sender's address. family6: a 24-byte reply of family 6 only. silent: no
reply. Stops by itself after 60 seconds.
"""
import socket
import struct
import sys
import time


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
        if len(data) != 8 or data[:4] != b"QSDR":
            continue
        print("probe", flush=True)
        nonce = data[4:8]
        if mode == "silent":
            continue
        if mode == "family6":
            s.sendto(b"QSDR" + nonce + bytes([6, 0]) + struct.pack(">H", 1) + bytes(12), peer)
            continue
        public = struct.pack(">H", 40000) + bytes([203, 0, 113, 7])
        s.sendto(b"QSDR" + nonce + bytes([4, 0]) + public + bytes(4), peer)  # 20 bytes
        other = bytes([nonce[0] ^ 1]) + nonce[1:]
        s.sendto(b"QSDR" + other + bytes([4, 0]) + public + bytes(12), peer)
        s.sendto(b"QSDX" + nonce + bytes([4, 0]) + public + bytes(12), peer)
        s.sendto(b"QSDR" + nonce + bytes([4, 0]) + public + bytes(12), peer)


if __name__ == "__main__":
    sys.exit(main())
