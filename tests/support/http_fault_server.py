#!/usr/bin/env python3
"""The HTTP server of the tests, with fault injection. Serves on 127.0.0.1 (port
chosen by the OS; prints "PORT <n>"), over HTTPS with --cert and --key, until
killed. PATH is a file under --root; where a route takes PATH and none is given,
the body is N bytes of the pattern 0, 1, ..., 255, 0, 1, ... (?n=N, default 1000).
Other than that the query string is ignored for routing. Bodies go out in pieces
of 16 KiB.

  /ok                     200 "hello world"
  /redirect               302 to /ok
  /nohead                 never answers (until the client goes away)
  /f/PATH                 the file
  /status/CODE/PATH       always answers CODE
  /fail/N/CODE/PATH       the first N requests of PATH answer CODE, then the file
  /truncated/PATH         announces the full length, sends half, closes
  /corrupt/PATH           the file with its first byte changed
  /stall/PATH             100 bytes (with ?gap=MS, 100 more after MS ms), then
                          silence (until the client goes away)
  /chunked/PATH           the file in chunks of 1000 bytes, with no length announced
  /slow/MS/PATH           the file after MS milliseconds, as over a slow network
  /gate/KEY/PATH          waits for /_open/KEY, then sends the file
  /step/KEY/N/PATH        the file in N pieces; each piece waits for one /_step/KEY
  /echo/ANYTHING          the request target exactly as it arrived (path and query)
  /_hits/PATH             how often PATH was requested (by any route)
  /_open/KEY, /_step/KEY  controls for the gates above
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

lock = threading.Condition()
hits = {}
fails = {}
opened = set()
steps = {}


def pattern(n):
    block = bytes(range(256))
    return (block * (n // 256 + 1))[:n]


def count(path):
    with lock:
        hits[path] = hits.get(path, 0) + 1
        return hits[path]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body go out as separate writes; with Nagle's algorithm the body
    # of a kept-alive connection would wait for the client's delayed ACK (40 ms).
    disable_nagle_algorithm = True
    root = "."

    def log_message(self, *args):
        pass

    def read(self, rel):
        if not rel:
            n = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get("n", ["1000"])[0]
            return pattern(int(n))
        full = os.path.realpath(os.path.join(self.root, rel))
        if not full.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def send(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.write(body)

    def write(self, data):
        for i in range(0, len(data), 16384):
            self.wfile.write(data[i:i + 16384])
            self.wfile.flush()

    def file(self, rel):
        data = self.read(rel)
        if data is None:
            self.send(404, b"Not Found")
        else:
            self.send(200, data)

    def wait_until(self, pred, seconds=30):
        end = time.time() + seconds
        with lock:
            while not pred():
                left = end - time.time()
                if left <= 0:
                    return False
                lock.wait(min(left, 0.05))
        return True

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        parts = path.lstrip("/").split("/")
        route = parts[0]
        if route == "ok":
            return self.send(200, b"hello world")
        if route == "redirect":
            self.send_response(302)
            self.send_header("Location", "/ok")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if route == "nohead":
            return self.hold()
        if route == "echo":
            return self.send(200, self.path.encode("latin-1"))
        if route == "_hits":
            rel = "/".join(parts[1:])
            with lock:
                n = hits.get(rel, 0)
            return self.send(200, str(n).encode())
        if route == "_open":
            with lock:
                opened.add(parts[1])
                lock.notify_all()
            return self.send(200, b"ok")
        if route == "_step":
            with lock:
                steps[parts[1]] = steps.get(parts[1], 0) + 1
                lock.notify_all()
            return self.send(200, b"ok")
        if route == "f":
            rel = "/".join(parts[1:])
            count(rel)
            return self.file(rel)
        if route == "status":
            rel = "/".join(parts[2:])
            count(rel)
            return self.send(int(parts[1]), b"status")
        if route == "fail":
            n, code, rel = int(parts[1]), int(parts[2]), "/".join(parts[3:])
            count(rel)
            with lock:
                k = fails.get(rel, 0)
                fails[rel] = k + 1
            if k < n:
                return self.send(code, b"failing")
            return self.file(rel)
        if route == "truncated":
            rel = "/".join(parts[1:])
            count(rel)
            data = self.read(rel) or b""
            self.send(200, data[: len(data) // 2], length=len(data))
            self.close_connection = True
            return
        if route == "corrupt":
            rel = "/".join(parts[1:])
            count(rel)
            data = bytearray(self.read(rel) or b"x")
            data[0] ^= 0xFF
            return self.send(200, bytes(data))
        if route == "slow":
            rel = "/".join(parts[2:])
            count(rel)
            time.sleep(int(parts[1]) / 1000.0)
            return self.file(rel)
        if route == "chunked":
            rel = "/".join(parts[1:])
            count(rel)
            data = self.read(rel) or b""
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(data), 1000):
                piece = data[i:i + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            return
        if route == "stall":
            rel = "/".join(parts[1:])
            count(rel)
            data = self.read(rel) or b""
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:100])
            self.wfile.flush()
            gap = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get("gap")
            if gap:
                time.sleep(int(gap[0]) / 1000.0)
                self.wfile.write(data[100:200])
                self.wfile.flush()
            self.hold()
            return
        if route == "gate":
            key, rel = parts[1], "/".join(parts[2:])
            count(rel)
            if not self.wait_until(lambda: key in opened):
                self.close_connection = True
                return
            return self.file(rel)
        if route == "step":
            key, n, rel = parts[1], int(parts[2]), "/".join(parts[3:])
            count(rel)
            data = self.read(rel) or b""
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            size = (len(data) + n - 1) // n
            for i in range(n):
                if not self.wait_until(lambda: steps.get(key, 0) > i):
                    self.close_connection = True
                    return
                self.wfile.write(data[i * size:(i + 1) * size])
                self.wfile.flush()
            return
        self.send(404, b"Not Found")

    def hold(self, seconds=30):
        self.close_connection = True
        end = time.time() + seconds
        while time.time() < end:
            time.sleep(0.05)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=".")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()
    Handler.root = a.root
    server = Server(("127.0.0.1", 0), Handler)
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
