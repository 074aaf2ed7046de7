"""Canned HTTP answers on 127.0.0.1 for the online-play HTTP client's tests.

Prints "port N" once listening; serves until killed or for at most 120 seconds. GET /echo and
POST /echo answer with the request head and body as received; the other paths write fixed
bytes, some of them deliberately broken, straight to the socket.
"""
import http.server
import sys
import threading
import time

LIMIT = 262144


def raw(handler, data, close_after=0.0):
    handler.wfile.write(data)
    handler.wfile.flush()
    if close_after:
        time.sleep(close_after)
    handler.close_connection = True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        path = self.path
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if path == "/echo":
            head = self.raw_requestline
            for key, value in self.headers.items():
                head += ("%s: %s\r\n" % (key, value)).encode("latin-1")
            head += b"\r\n" + body
            raw(self, b"HTTP/1.1 200 OK\r\nContent-Type: Text/Plain ; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
                % len(head) + head)
        elif path == "/204":
            raw(self, b"HTTP/1.1 204 No Content\r\n\r\n")
        elif path == "/noreason":
            raw(self, b"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok")
        elif path == "/emptyreason":
            raw(self, b"HTTP/1.1 201 \r\nContent-Length: 0\r\n\r\n")
        elif path == "/icy":
            raw(self, b"ICY 200 OK\r\nContent-Length: 0\r\n\r\n")
        elif path == "/chunked":
            raw(self, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: GZIP, Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
        elif path == "/capslength":
            # The length is honoured in capitals: the client waits for six bytes and times out.
            raw(self, b"HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 6\r\n\r\nabc", close_after=1.5)
        elif path == "/spacedlength":
            # A blank before the colon is no header: the body has no length and ends at the time-out.
            raw(self, b"HTTP/1.1 200 OK\r\nContent-Length : 6\r\n\r\nabc", close_after=1.5)
        elif path == "/exact":
            raw(self, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % LIMIT + b"x" * LIMIT)
        elif path == "/justunder":
            raw(self, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (LIMIT - 1) + b"y" * (LIMIT - 1))
        elif path == "/hugehead":
            raw(self, b"HTTP/1.1 200 OK\r\n" + b"X-Filler: " + b"z" * (LIMIT + 10) + b"\r\n\r\n")
        elif path == "/nolength":
            raw(self, b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[1,2]")
        elif path == "/headonly":
            raw(self, b"HTTP/1.1 200 OK\r\nX-A: b\r\n\r\n")
        elif path == "/close":
            self.close_connection = True
        elif path == "/silent":
            time.sleep(1.5)
            self.close_connection = True
        elif path == "/trickle":
            # One byte every 200 ms: the head, then a body of five bytes.
            data = b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"
            self.wfile.write(data)
            self.wfile.flush()
            for b in b"abcde":
                time.sleep(0.2)
                try:
                    self.wfile.write(bytes([b]))
                    self.wfile.flush()
                except OSError:
                    break
            self.close_connection = True
        elif path == "/v1/session/fail500":
            err = b'{"note":[1,{"x":"]"}],"error":"db down"}'
            raw(self, b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: %d\r\n\r\n" % len(err) + err)
        elif path == "/v1/session/garbage/heartbeat":
            raw(self, b"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nnot json")
        elif path == "/v1/sessions":
            raw(self, b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnull")
        else:
            raw(self, b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")

    do_GET = answer
    do_POST = answer
    do_DELETE = answer


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    threading.Timer(120, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
