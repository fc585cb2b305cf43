#!/usr/bin/python3
# Drives the first page of a headless Chromium over its DevTools protocol, one step per run, so
# that a shell case can change what plays between steps while the page stays loaded. Also reads
# and writes plain PNG files, so that a screenshot can be checked without an image library.
# Debian's python3 on purpose: python3-websocket is installed for it.
#
# Usage:
#   overlay-browser.py DEVTOOLS_PORT open URL         loads URL and waits for it to load
#   overlay-browser.py DEVTOOLS_PORT eval EXPRESSION  prints the value as JSON (promises awaited)
#   overlay-browser.py DEVTOOLS_PORT screenshot FILE WIDTH HEIGHT
#                                                     a PNG of that viewport, background clear
#   overlay-browser.py - pixel FILE X Y               prints "R G B A" of that pixel
#   overlay-browser.py - solid-png FILE SIZE R G B    writes an opaque square of that colour
# Exits 1 with a line on standard error when a step fails.

import base64
import json
import struct
import sys
import time
import urllib.request
import zlib

import websocket


class DevTools:
    def __init__(self, port):
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as answer:
            pages = [t for t in json.load(answer) if t.get("type") == "page"]
        if not pages:
            raise RuntimeError("Chromium has no page")
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=30)
        self.last_id = 0

    def call(self, method, **params):
        self.last_id += 1
        self.socket.send(json.dumps({"id": self.last_id, "method": method, "params": params}))
        # Events arrive between the answers; only the answer to this call matters here.
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.last_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description", details.get("text"))
            raise RuntimeError(f"the page threw: {text}")
        return result["result"].get("value")


def open_page(devtools, url):
    devtools.call("Page.navigate", url=url)
    deadline = time.monotonic() + 20
    # The old document may still answer "complete" at first: wait for the new address too.
    while devtools.evaluate("location.href + ' ' + document.readyState") != f"{url} complete":
        if time.monotonic() > deadline:
            raise RuntimeError(f"{url} did not load in time")
        time.sleep(0.05)


def screenshot(devtools, file, width, height):
    # Overrides last as long as this connection: set them here, right before the picture.
    devtools.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=False)
    devtools.call("Emulation.setDefaultBackgroundColorOverride",
                  color={"r": 0, "g": 0, "b": 0, "a": 0})
    # Two frames drawn at the new size before the picture.
    devtools.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
    data = devtools.call("Page.captureScreenshot", format="png")["data"]
    with open(file, "wb") as out:
        out.write(base64.b64decode(data))


def png_chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise RuntimeError("not a PNG file")
    offset = 8
    while offset < len(data):
        (length,) = struct.unpack(">I", data[offset:offset + 4])
        kind = data[offset + 4:offset + 8]
        yield kind, data[offset + 8:offset + 8 + length]
        offset += 12 + length


def png_rgba(file):
    """Width, height and rows of RGBA bytes of an 8-bit RGB or RGBA PNG without interlacing."""
    with open(file, "rb") as source:
        data = source.read()
    compressed = b""
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise RuntimeError(
                    f"a PNG of a kind not read here ({depth}, {colour}, {interlace})")
        elif kind == b"IDAT":
            compressed += body
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            upper_left = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                row[x] = (row[x] + guess) & 0xFF
        rows.append(row if channels == 4 else bytearray(
            b for i in range(width) for b in (*row[3 * i:3 * i + 3], 255)))
        previous = row
    return width, height, rows


def pixel(file, x, y):
    width, height, rows = png_rgba(file)
    if not (0 <= x < width and 0 <= y < height):
        raise RuntimeError(f"({x}, {y}) lies outside the {width}x{height} picture")
    return tuple(rows[y][4 * x:4 * x + 4])


def solid_png(file, size, red, green, blue):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))
    row = b"\x00" + bytes((red, green, blue)) * size
    with open(file, "wb") as out:
        header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))


def main(port, step, *arguments):
    if step == "pixel":
        print(*pixel(arguments[0], int(arguments[1]), int(arguments[2])))
        return
    if step == "solid-png":
        solid_png(arguments[0], *map(int, arguments[1:5]))
        return
    devtools = DevTools(int(port))
    if step == "open":
        open_page(devtools, arguments[0])
    elif step == "eval":
        print(json.dumps(devtools.evaluate(arguments[0])))
    elif step == "screenshot":
        screenshot(devtools, arguments[0], int(arguments[1]), int(arguments[2]))
    else:
        raise RuntimeError(f"no such step: {step}")


if __name__ == "__main__":
    try:
        main(*sys.argv[1:])
    except (RuntimeError, OSError, ValueError, TypeError, websocket.WebSocketException) as error:
        print(f"overlay-browser.py: {error}", file=sys.stderr)
        sys.exit(1)
