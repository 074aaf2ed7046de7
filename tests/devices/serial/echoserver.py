#!/usr/bin/python3
"""A TCP echo server on 127.0.0.1 for one caller: prints its port, echoes every byte until the
caller closes (or, with "close-after N", closes itself after echoing N bytes), then ends. It
gives up after 30 seconds."""
import socket
import sys

limit = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[1] == "close-after" else None
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.bind(("127.0.0.1", 0))
srv.listen(1)
srv.settimeout(30)
print(srv.getsockname()[1], flush=True)
conn, _ = srv.accept()
conn.settimeout(30)
echoed = 0
while limit is None or echoed < limit:
    data = conn.recv(4096)
    if not data:
        break
    if limit is not None:
        data = data[: limit - echoed]
    conn.sendall(data)
    echoed += len(data)
conn.close()
srv.close()
