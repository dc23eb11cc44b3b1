#!/usr/bin/env python3
"""A loopback HTTPS stand-in for the upload service, for the release checks.

    upload_standin.py CERT KEY RECEIVED_FILE

Knows every upload ID (HEAD 200), takes every part (PUT 201) and adds its bytes up into
RECEIVED_FILE, and finalizes with a slug. Prints its port, then serves until killed.
"""
import http.server
import json
import ssl
import sys
import threading

cert, key, received_path = sys.argv[1:4]
lock = threading.Lock()
received = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("upload stand-in: " + (fmt % args) + "\n")

    def answer(self, status, body=b"", content_type=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def do_HEAD(self):
        self.answer(200)

    def do_PUT(self):
        global received
        body = self.read_body()
        with lock:
            received += len(body)
            with open(received_path, "w") as f:
                f.write(str(received))
        self.answer(201)

    def do_POST(self):
        self.read_body()
        if self.path.endswith("/_finalize"):
            self.answer(200, json.dumps({"slug": "release-check"}).encode(), "application/json")
        else:
            self.answer(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
