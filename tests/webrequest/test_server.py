#!/usr/bin/env python3
"""HTTP(S) server for the web request tests. Prints "PORT <n>" once listening on
127.0.0.1 (port chosen by the OS). Runs until killed."""
import argparse
import http.server
import ssl
import sys
import time
import urllib.parse


def pattern(n):
    block = bytes(range(256))
    return (block * (n // 256 + 1))[:n]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, length=None, ctype="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def hold(self, seconds=30):
        # Keeps the connection open without sending; ends when the client goes away.
        end = time.time() + seconds
        while time.time() < end:
            time.sleep(0.05)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        q = urllib.parse.parse_qs(url.query)
        p = url.path
        if p == "/ok":
            self.send(200, b"hello world")
        elif p == "/empty":
            self.send(200, b"")
        elif p == "/404":
            self.send(404, b"missing")
        elif p == "/500":
            self.send(500, b"broken")
        elif p == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/ok")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif p == "/big":
            n = int(q.get("n", ["100000"])[0])
            body = pattern(n)
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            for i in range(0, n, 16384):
                self.wfile.write(body[i:i + 16384])
                self.wfile.flush()
        elif p == "/truncated":
            self.send(200, pattern(100), length=1000)
            self.close_connection = True
        elif p == "/stall":
            # 100 bytes, then (with gap=ms) another 100 after a pause, then silence.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(pattern(100))
            self.wfile.flush()
            gap = q.get("gap")
            if gap:
                time.sleep(int(gap[0]) / 1000.0)
                self.wfile.write(pattern(100))
                self.wfile.flush()
            self.hold()
            self.close_connection = True
        elif p == "/nohead":
            self.hold()
            self.close_connection = True
        else:
            self.send(404, b"unknown")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64  # many test transfers connect at once

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
