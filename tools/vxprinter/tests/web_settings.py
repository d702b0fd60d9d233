#!/usr/bin/env python3
"""Drives the printer application's web interface in a headless browser.

Starts chromium with remote debugging on a loopback port and a new empty
profile, talks to it over the DevTools protocol through a minimal WebSocket
client (the standard library has none), and:

  1. opens the printer's status page and saves a screenshot of it;
  2. opens the printer's printing defaults page, chooses a value for one of
     the printer's settings in its form, submits the form as a user would,
     and checks the page the server answers shows the setting saved.

Usage: web_settings.py CHROMIUM BASE_URL PRINTER SETTING VALUE SCREENSHOT PROFILE_DIR
Exit codes: 0 done, 1 failure (with a message), 77 chromium cannot start here.
"""
import base64
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import time
import urllib.request


class Failure(Exception):
    pass


class WebSocket:
    """A client WebSocket (RFC 6455) for text messages on a loopback port."""

    def __init__(self, url, timeout=30):
        if not url.startswith("ws://"):
            raise Failure("not a ws:// URL: " + url)
        rest = url[len("ws://"):]
        hostport, _, path = rest.partition("/")
        host, _, port = hostport.partition(":")
        self.sock = socket.create_connection((host, int(port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (
            f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
            f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
        )
        self.sock.sendall(request.encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise Failure("the browser closed the WebSocket handshake")
            response += chunk
        head, _, self.buffer = response.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise Failure("WebSocket handshake refused: " + head.decode(errors="replace"))

    def send(self, text):
        payload = text.encode()
        header = bytearray([0x81])  # final frame, text
        n = len(payload)
        if n < 126:
            header.append(0x80 | n)
        elif n < 65536:
            header.append(0x80 | 126)
            header += struct.pack("!H", n)
        else:
            header.append(0x80 | 127)
            header += struct.pack("!Q", n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(bytes(header) + mask + masked)

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("the browser closed the WebSocket")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            opcode, n = b0 & 0x0F, b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._read(8))[0]
            if b1 & 0x80:
                mask = self._read(4)
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(self._read(n)))
            else:
                data = self._read(n)
            if opcode == 0x8:
                raise Failure("the browser closed the WebSocket")
            if opcode in (0x9, 0xA):  # ping, pong: not used by the browser here
                continue
            message += data
            if b0 & 0x80:
                return message.decode()


class DevTools:
    """The DevTools protocol over one page's WebSocket."""

    def __init__(self, url):
        self.ws = WebSocket(url)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.receive())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise Failure(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, name, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for i, e in enumerate(self.events):
                if e.get("method") == name:
                    del self.events[i]
                    return e
            self.events.append(json.loads(self.ws.receive()))
        raise Failure("no " + name + " event")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise Failure("script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def load(self, url):
        self.events.clear()
        self.call("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired")


def start_browser(chromium, profile):
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
            "--user-data-dir=" + profile, "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    browser = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(profile + ".log", "wb"),
                               start_new_session=True)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.time() + 60
    while time.time() < deadline:
        if browser.poll() is not None:
            return browser, None
        if os.path.exists(port_file):
            lines = open(port_file).read().split("\n")
            if lines and lines[0].isdigit():
                return browser, int(lines[0])
        time.sleep(0.1)
    return browser, None


def page_socket(port):
    deadline = time.time() + 30
    while time.time() < deadline:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as r:
            for target in json.load(r):
                if target.get("type") == "page" and "webSocketDebuggerUrl" in target:
                    return target["webSocketDebuggerUrl"]
        time.sleep(0.1)
    raise Failure("the browser shows no page")


def main(argv):
    if len(argv) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    chromium, base, printer, setting, value, screenshot, profile = argv[1:]
    os.makedirs(profile, exist_ok=True)
    browser, port = start_browser(chromium, profile)
    if port is None:
        print("chromium did not start: " + open(profile + ".log", errors="replace").read()[-2000:], file=sys.stderr)
        browser.kill()
        return 77
    try:
        tools = DevTools(page_socket(port))
        tools.call("Page.enable")
        tools.call("Runtime.enable")

        # The printer's status page, as the browser renders it.
        tools.load(f"{base}/{printer}/")
        title = tools.evaluate("document.title")
        if printer not in (title or ""):
            raise Failure(f"the printer's page has the title {title!r}")
        shot = tools.call("Page.captureScreenshot", format="png")
        with open(screenshot, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

        # The setting, chosen in the printing defaults form and submitted.
        tools.load(f"{base}/{printer}/printing")
        found = tools.evaluate(f"!!document.querySelector('select[name=\"{setting}\"]')")
        if not found:
            raise Failure(f"the printing defaults page has no field {setting}")
        tools.evaluate(
            f"document.querySelector('select[name=\"{setting}\"]').value = {json.dumps(value)};"
            "document.getElementById('form').querySelector('input[type=submit]').click();")
        tools.wait_event("Page.loadEventFired")
        banner = tools.evaluate("(document.querySelector('.banner') || {}).textContent || ''")
        shown = tools.evaluate(f"document.querySelector('select[name=\"{setting}\"]').value")
        if "saved" not in banner.lower() or shown != value:
            raise Failure(f"after the submission the page says {banner!r} and shows {setting} = {shown!r}")
        print(f"{setting} = {shown}: {banner.strip()}")
        return 0
    except (Failure, OSError, ValueError) as e:
        print("web_settings: " + str(e), file=sys.stderr)
        return 1
    finally:
        try:
            os.killpg(browser.pid, signal.SIGTERM)
            browser.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
