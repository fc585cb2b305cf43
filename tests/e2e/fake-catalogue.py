#!/usr/bin/env python3
"""Apple's iTunes Search as the end-to-end cases need it: answers GET /search over HTTPS with
the certificate given, the one way chosen, and keeps a line for each connection and request:

  REQUEST <path and query> <User-Agent>  |  NO-REQUEST (TLS refused, or no request came)
  PLAIN-REQUEST <path>  (redirect only: the http:// address it sends requests on to, on port 80)

Usage: fake-catalogue.py CERT KEY RECORD ANSWER [ADDRESS]
ANSWER: match | nomatch | nearmiss | malformed | huge | silent | 429 | redirect
Prints "listening" once it takes connections; ends on SIGTERM.
"""
import http.server
import json
import signal
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

cert, key, record_path, answer = sys.argv[1:5]
address = sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1"
record_lock = threading.Lock()
ARTWORK = "https://is1-ssl.mzstatic.com/image/thumb/Music/v4/ab/cd/Band/100x100bb.jpg"


def record(line):
    with record_lock, open(record_path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def catalogue(*collections):
    results = [{"wrapperType": "collection", "artistName": artist, "collectionName": name,
                "artworkUrl100": ARTWORK} for artist, name in collections]
    return json.dumps({"resultCount": len(results), "results": results}).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/javascript; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.server.requested.add(self.connection)
        record(f"REQUEST {self.path} {self.headers.get('User-Agent', '')}")
        # The artist is Band in every case: "Band+Album+2" asks for "Album 2".
        term = urllib.parse.unquote_plus(self.path.split("term=", 1)[-1].split("&", 1)[0])
        album = term.removeprefix("Band ")
        if answer == "match":
            self.send(200, catalogue(("Band", "Other"), ("Band", album + " (Deluxe Edition)")))
        elif answer == "nomatch":
            self.send(200, catalogue(("Other Band", album)))
        elif answer == "nearmiss":
            self.send(200, catalogue(("Band", album + "s")))
        elif answer == "malformed":
            self.send(200, b'{"resultCount":1,"results":[{"artistName":"Band",')
        elif answer == "huge":
            body = catalogue(("Band", album))
            self.send(200, body + b" " * (1024 * 1024 + 1 - len(body)))
        elif answer == "silent":
            time.sleep(120)
        elif answer == "429":
            self.send(429, b"")
        elif answer == "redirect":
            self.send(302, b"", [("Location", "http://itunes.apple.com/search" +
                                  self.path[len("/search"):])])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        super().__init__((address, 443), Handler)
        self.requested = set()
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)

    def get_request(self):
        connection, peer = self.socket.accept()
        try:
            connection.settimeout(15)
            return self.context.wrap_socket(connection, server_side=True), peer
        except (ssl.SSLError, OSError):
            record("NO-REQUEST")
            connection.close()
            raise

    def shutdown_request(self, request):
        if request not in self.requested:
            record("NO-REQUEST")
        self.requested.discard(request)
        super().shutdown_request(request)


class PlainHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        record(f"PLAIN-REQUEST {self.path}")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = Server()
open(record_path, "a", encoding="utf-8").close()
if answer == "redirect":
    plain = socketserver.ThreadingTCPServer((address, 80), PlainHandler)
    plain.daemon_threads = True
    threading.Thread(target=plain.serve_forever, daemon=True).start()
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
print("listening", flush=True)
server.serve_forever()
