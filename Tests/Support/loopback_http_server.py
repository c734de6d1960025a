#!/usr/bin/env python3
"""Loopback HTTP and HTTPS server for the download tests.

Listens on 127.0.0.1 only, on ports the system picks. Its first output line
is "ports HTTP HTTPS" (HTTPS 0 without a certificate); then one line per
request, "hit METHOD PATH", which the tests count. It ends on SIGTERM, and by
itself once its lifetime is over, so a lost test never leaves it running.

Routes (query arguments in brackets):
  /files/NAME[?cut=N]         the file NAME of the --root folder; with cut,
                              its whole length claimed, N bytes sent, closed
  /status/CODE                that status with its standard reason
  /redirect?to=URL[&code=N]   a redirect (302 by default) to URL
  /loop/N                     a redirect to /loop/N+1, for ever
  /echo                       the POST body back; request headers as X-Echo-NAME
  /chunked?parts=A,B,...      a chunked body of parts of A, B, ... bytes
  /drip?bytes=N&ms=M          N bytes, one every M milliseconds
  /drop?length=N&send=M       claims N bytes, sends M, then closes
  /claim?length=N&parts=A,B   claims N bytes (Content-Length) over a chunked
                              body of parts A, B, ..., sent 50 ms apart
  /gate?name=NAME&first=N     the file NAME: its length claimed, N bytes sent,
                              the rest once the file NAME.open exists (the
                              test releases it; bounded by 120 s)
A request through a proxy (an absolute URL as its path) is served by its path.
"""

import argparse
import http.server
import os
import signal
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse


def pattern(count):
    return bytes((i * 7 + 3) % 251 for i in range(count))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def send_body(self, code, body, content_type="application/octet-stream", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_chunks(self, parts, extra=(), pause=0.0):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        offset = 0
        for size in parts:
            data = pattern(offset + size)[offset:]
            offset += size
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()
            if pause:
                time.sleep(pause)
        self.wfile.write(b"0\r\n\r\n")

    def route(self):
        target = self.path
        if target.startswith("http://") or target.startswith("https://"):
            target = urllib.parse.urlsplit(target)._replace(scheme="", netloc="").geturl()
        print("hit %s %s" % (self.command, target), flush=True)
        url = urllib.parse.urlsplit(target)
        query = urllib.parse.parse_qs(url.query)
        path = url.path

        def arg(name, default=None):
            return query.get(name, [default])[0]

        def sizes(name):
            return [max(0, min(int(v), 1 << 24)) for v in arg(name, "").split(",") if v]

        if path.startswith("/files/"):
            name = os.path.basename(urllib.parse.unquote(path[len("/files/"):]))
            full = os.path.join(self.root, name)
            if not name or not os.path.isfile(full):
                return self.send_body(404, b"missing\n", "text/plain")
            with open(full, "rb") as f:
                data = f.read()
            cut = arg("cut")
            if cut is None:
                return self.send_body(200, data)
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:int(cut)])
            self.wfile.flush()
            self.close_connection = True
            return None
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            return self.send_body(code, b"status body\n", "text/plain")
        if path == "/redirect":
            code = int(arg("code", "302"))
            return self.send_body(code, b"", "text/plain", [("Location", arg("to", "/"))])
        if path.startswith("/loop/"):
            step = int(path[len("/loop/"):])
            return self.send_body(302, b"", "text/plain", [("Location", "/loop/%d" % (step + 1))])
        if path == "/echo":
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length > 0 else b""
            echoed = [("X-Echo-" + k, v) for k, v in self.headers.items() if k.lower().startswith("x-")]
            return self.send_body(200, body, extra=echoed)
        if path == "/chunked":
            return self.send_chunks(sizes("parts"))
        if path == "/claim":
            return self.send_chunks(sizes("parts"), [("Content-Length", arg("length", "0"))], pause=0.05)
        if path == "/gate":
            name = os.path.basename(arg("name", ""))
            with open(os.path.join(self.root, name), "rb") as f:
                data = f.read()
            first = min(int(arg("first", "0")), len(data))
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:first])
            self.wfile.flush()
            gate = os.path.join(self.root, name + ".open")
            for _ in range(12000):
                if os.path.exists(gate):
                    break
                time.sleep(0.01)
            self.wfile.write(data[first:])
            self.wfile.flush()
            return None
        if path == "/drip":
            count = min(int(arg("bytes", "100")), 100000)
            pause = int(arg("ms", "20")) / 1000.0
            self.send_response(200)
            self.send_header("Content-Length", str(count))
            self.end_headers()
            for i in range(count):
                self.wfile.write(pattern(i + 1)[i:])
                self.wfile.flush()
                time.sleep(pause)
            return None
        if path == "/drop":
            send = min(int(arg("send", "0")), 1 << 24)
            self.send_response(200)
            self.send_header("Content-Length", arg("length", "0"))
            self.end_headers()
            self.wfile.write(pattern(send))
            self.wfile.flush()
            self.close_connection = True
            return None
        return self.send_body(404, b"no such route\n", "text/plain")

    def handle_one(self):
        try:
            self.route()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_GET = handle_one
    do_POST = handle_one
    do_HEAD = handle_one


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=".")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=600.0)
    options = parser.parse_args()
    Handler.root = options.root

    servers = [Server(("127.0.0.1", 0), Handler)]
    if options.cert:
        secure = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        servers.append(secure)
    ports = [s.server_address[1] for s in servers] + [0]
    print("ports %d %d" % (ports[0], ports[1]), flush=True)

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    time.sleep(max(1.0, min(options.lifetime, 3600.0)))
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
