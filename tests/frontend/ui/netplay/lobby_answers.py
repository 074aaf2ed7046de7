"""A lobby that answers badly, on 127.0.0.1, for the online play UI's lobby worker tests.

usage: lobby_answers.py ANSWER...
Prints "port N" once listening, then answers the Nth request with the Nth ANSWER, whatever it
asks (the worker runs its requests in order). ANSWER is either STATUS:ERROR-TEXT, a JSON reply
{"error": ERROR-TEXT} with that HTTP status, or one of the raw answers:
  raw-garbage    a status line that is no HTTP
  raw-chunked    a chunked body
  raw-close      the connection closed before any header
  raw-badjson    200 with a body that is no JSON
Stops after the last answer, or after 60 seconds.
"""
import json
import socket
import sys
import time

RAW = {
    "raw-garbage": b"HELLO THERE\r\n\r\n",
    "raw-chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n",
    "raw-close": b"",
    "raw-badjson": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: application/json\r\n\r\n{oops",
}
REASONS = {401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 409: "Conflict", 429: "Too Many Requests",
           500: "Internal Server Error", 503: "Service Unavailable", 400: "Bad Request"}


def read_request(conn):
    data = b""
    conn.settimeout(5)
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            return
        body += chunk


def main():
    answers = sys.argv[1:]
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    s.settimeout(0.5)
    print("port %d" % s.getsockname()[1], flush=True)
    deadline = time.monotonic() + 60
    while answers and time.monotonic() < deadline:
        try:
            conn, _ = s.accept()
        except socket.timeout:
            continue
        with conn:
            try:
                read_request(conn)
            except OSError:
                continue
            answer = answers.pop(0)
            if answer in RAW:
                conn.sendall(RAW[answer])
                continue
            status, _, text = answer.partition(":")
            status = int(status)
            body = json.dumps({"error": text}).encode()
            conn.sendall(b"HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % (status, REASONS.get(status, "Status").encode(), len(body))
                         + body)


main()
