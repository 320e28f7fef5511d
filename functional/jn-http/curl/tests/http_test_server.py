#!/usr/bin/env python3
"""A small HTTP server for the engine tests.

Usage: http_test_server.py BIND_ADDRESS PORT
Binds (PORT 0 picks a free one), prints the port on one line and serves:
  GET  /hello          fixed body and an X-Test header
  GET  /status/NNN     an empty answer with status NNN
  GET  /setcookie      sets the cookie session=abc
  GET  /cookies        the request's Cookie header as the body
  GET  /slow           waits before answering
  GET  /trickle        a huge Content-Length, then a byte every 0.2 s
  GET  /relredirect    a relative redirect to /hello with a cookie and a
                       header value holding CR and ESC
  GET  /data/N         N bytes of a repeating pattern (no ranges)
  any  /echo           method, request headers and body as the body
"""
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(n):
    unit = bytes(range(251))
    return (unit * (n // 251 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def request_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def echo(self):
        body = self.request_body()
        lines = [self.command]
        lines += ["%s: %s" % (k, v) for k, v in self.headers.items()]
        text = "\n".join(lines).encode() + b"\n\n" + body
        self.answer(200, text, [("Content-Type", "text/plain")])

    def do_GET(self):
        path = self.path
        if path == "/hello":
            self.answer(200, b"hello, camera\n", [("X-Test", "yes")])
        elif path.startswith("/status/"):
            self.answer(int(path[len("/status/"):]))
        elif path == "/setcookie":
            self.answer(200, b"set", [("Set-Cookie", "session=abc; Path=/")])
        elif path == "/cookies":
            self.answer(200, (self.headers.get("Cookie") or "").encode())
        elif path == "/slow":
            time.sleep(5)
            self.answer(200, b"late")
        elif path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", str(10 * 1024 ** 3))
            self.end_headers()
            try:
                for _ in range(100):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
            self.close_connection = True
        elif path == "/relredirect":
            self.send_response(302)
            self.send_header("Location", "/hello")
            self.send_header("Set-Cookie", "token=Zq9cookieval; Path=/")
            self.send_header("X-Odd", "one\rtwo\x1b[31mred")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/credentials":
            # Credentials under names a fixed list of two would miss.
            self.answer(200, b"ok", [
                ("X-Auth-Token", "Tk7respsecret"),
                ("Authentication-Info", 'nextnonce="Nn7respsecret", qop=auth'),
                ("X-Set-Cookie2", "sid=Ck7respsecret; Version=1"),
                ("Set-Cookie2", "sid=Ck8respsecret; Version=1"),
                ("WWW-Authenticate", 'Digest realm="cam", nonce="Dn7respsecret"'),
            ])
        elif path.startswith("/data/"):
            self.answer(200, pattern(int(path[len("/data/"):])))
        elif path == "/echo":
            self.echo()
        else:
            self.answer(404)

    def do_POST(self):
        self.echo()

    def do_PUT(self):
        self.echo()

    def do_DELETE(self):
        self.echo()

    def do_PATCH(self):
        self.echo()


def main():
    server = ThreadingHTTPServer((sys.argv[1], int(sys.argv[2])), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
