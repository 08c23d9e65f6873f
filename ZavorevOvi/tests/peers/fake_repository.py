#!/usr/bin/python3
"""A stand-in for the package repository: an HTTP endpoint taking multipart
form POSTs with the fields act, l, p and the operation's own, answering with a
JSON envelope (code, errorText, result) or, for fileDownload, the file itself.

Every request is recorded as one JSON line (method, path, query, the client's
port, headers, the parts in order with their headers and values) before it is
answered.

  fake_repository.py --record FILE [--files DIR] [--mode MODE] [--tls CERT KEY]

The mode of a request is its form field "mode" when it has one, else --mode,
else the act's own answer. Modes:
  packageListUser  an envelope with code 1 and a list of two packages
  fileDownload     the bytes of DIR/<id>
  fileUpload       an envelope with code 1 and the upload's name and size
  code0            an envelope with code 0 and the errorText "no such account"
  raw              the form field "body" as it is (Content-Type application/json)
  http500          status 500 with a short text
  array            the JSON array [1, 2]
  notjson          a text that is not JSON
  empty            status 200 with an empty body
  close            the connection closed without any reply
  redirect         301 to this server's second port, which records any visit
  stall            no reply until the client goes away
  huge             an envelope body of 64 MiB and one byte
  truncated        half of the announced body, then the connection closed
Prints "listening 127.0.0.1:<port> <redirect port>" once it accepts.
"""

import argparse
import email.parser
import email.policy
import hashlib
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import urllib.parse

record_lock = threading.Lock()
args = None

PACKAGES = [
    {"id": 7, "name": "runtime", "version": "2026-01-02 03:04:05", "fileId": 70},
    {"id": 8, "name": "docs", "version": "2026-02-03 04:05:06", "fileId": 80},
]


def record(entry):
    with record_lock:
        with open(args.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")


def parse_form(content_type, body):
    """The parts of a multipart/form-data body, in order."""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    parts = []
    if not message.is_multipart():
        return parts
    for part in message.iter_parts():
        payload = part.get_payload(decode=True) or b""
        entry = {
            "headers": [[k, str(v)] for k, v in part.items()],
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "size": len(payload),
            "sha256": hashlib.sha256(payload).hexdigest(),
        }
        try:
            entry["value"] = payload.decode("utf-8") if len(payload) <= 65536 else None
        except UnicodeDecodeError:
            entry["value"] = None
        parts.append(entry)
    return parts


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *a):
        pass

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        self.handle_request(self.rfile.read(length) if length > 0 else b"")

    def handle_request(self, body):
        url = urllib.parse.urlsplit(self.path)
        parts = parse_form(self.headers.get("Content-Type", ""), body) if body else []
        fields = {p["name"]: p["value"] for p in parts if p["filename"] is None}
        record({
            "event": "request",
            "method": self.command,
            "path": url.path,
            "query": url.query,
            "peerPort": self.client_address[1],
            "headers": [[k, v] for k, v in self.headers.items()],
            "parts": parts,
        })
        mode = fields.get("mode") or args.mode or fields.get("act", "")
        getattr(self, "mode_" + mode, self.mode_unknown)(fields, parts)

    def send(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def envelope(self, code, error_text, result):
        self.send(200, json.dumps({"code": code, "errorText": error_text, "result": result}).encode())

    def mode_unknown(self, fields, parts):
        self.envelope(0, "unknown act", None)

    def mode_packageListUser(self, fields, parts):
        self.envelope(1, "", PACKAGES)

    def mode_fileDownload(self, fields, parts):
        name = fields.get("id", "")
        path = os.path.join(args.files or ".", name)
        if not name.isdigit() or not os.path.isfile(path):
            self.envelope(0, "no such file", None)
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as source:
            while True:
                chunk = source.read(1 << 20)
                if not chunk:
                    break
                self.wfile.write(chunk)

    def mode_fileUpload(self, fields, parts):
        files = [p for p in parts if p["filename"] is not None]
        self.envelope(1, "", {"name": files[0]["filename"] if files else "",
                              "size": files[0]["size"] if files else -1})

    def mode_code0(self, fields, parts):
        self.envelope(0, "no such account", None)

    def mode_raw(self, fields, parts):
        self.send(200, fields.get("body", "").encode("utf-8"))

    def mode_http500(self, fields, parts):
        self.send(500, b"server broke", "text/plain")

    def mode_array(self, fields, parts):
        self.send(200, b"[1, 2]")

    def mode_notjson(self, fields, parts):
        self.send(200, b"this is not json", "text/plain")

    def mode_empty(self, fields, parts):
        self.send(200, b"", "application/octet-stream")

    def mode_close(self, fields, parts):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def mode_redirect(self, fields, parts):
        self.send_response(301)
        self.send_header("Location", "http://127.0.0.1:%d/elsewhere" % redirect_port)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")

    def mode_huge(self, fields, parts):
        size = 64 * 1024 * 1024 + 1
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        chunk = b" " * (1 << 20)
        try:
            self.wfile.write(b"{")
            sent = 1
            while sent < size:
                piece = chunk[:min(len(chunk), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            self.close_connection = True

    def mode_truncated(self, fields, parts):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", "200000")
        self.end_headers()
        self.wfile.write(b"t" * 100000)
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def mode_stall(self, fields, parts):
        # Nothing is sent; the client going away ends the wait.
        self.close_connection = True
        while True:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if readable:
                try:
                    if not self.connection.recv(4096):
                        break
                except OSError:
                    break
        record({"event": "stall-ended"})


class RedirectTarget(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *a):
        pass

    def visit(self):
        record({"event": "redirect-followed", "method": self.command, "path": self.path})
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = visit
    do_POST = visit


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global args, redirect_port
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--files")
    parser.add_argument("--mode")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()

    target = Server(("127.0.0.1", 0), RedirectTarget)
    redirect_port = target.server_address[1]
    threading.Thread(target=target.serve_forever, daemon=True).start()

    server = Server(("127.0.0.1", 0), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("listening 127.0.0.1:%d %d" % (server.server_address[1], redirect_port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
