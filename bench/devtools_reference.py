#!/usr/bin/python3
"""A bare DevTools client, written apart from the project's web layer: it
starts Chromium headless on the DevTools pipe (descriptors 3 and 4, messages
ended by a zero byte) with the given switches, opens one page of the given
size with a transparent default background and a PNG screencast of every
frame, and prints "ready" once the page shows. Then, for each number n read from
its input, one per line, it changes the page's colour by a script to red
n % 200 + 20 and waits for the first screencast frame whose centre shows
it (decoded whole by libpng, in C, as the host decodes its frames; after
0.3 s without any frame the screencast is started anew once, as the host
does), and prints one line: the milliseconds from the script to that frame, or
"failed" when no such frame came within 10 s. It ends at the end of its
input.

Chromium stays in this program's process group: whoever started this program
in a group of its own can end everything with that group.

  devtools_reference.py CHROMIUM PROFILE_DIR WIDTH HEIGHT [SWITCH ...]
"""
import base64
import ctypes
import json
import os
import socket
import sys
import time


class PngImage(ctypes.Structure):
    """libpng's simplified reading interface (png_image)."""
    _fields_ = [("opaque", ctypes.c_void_p), ("version", ctypes.c_uint32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("format", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("colormap_entries", ctypes.c_uint32), ("warning_or_error", ctypes.c_uint32),
                ("message", ctypes.c_char * 64)]


PNG = ctypes.CDLL("libpng16.so.16")
PNG.png_image_begin_read_from_memory.argtypes = [ctypes.POINTER(PngImage), ctypes.c_void_p, ctypes.c_size_t]
PNG.png_image_finish_read.argtypes = [ctypes.POINTER(PngImage), ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32,
                                      ctypes.c_void_p]
PNG.png_image_free.argtypes = [ctypes.POINTER(PngImage)]
COLOUR_AND_ALPHA = 3  # of png_image's format: 8 bits a sample, colour or grey, with or without alpha


def decode_centre_red(data):
    """The red of the centre pixel of a PNG, the whole picture decoded in its own 8-bit layout; -1 when it does
    not decode."""
    image = PngImage(version=1)
    if not PNG.png_image_begin_read_from_memory(ctypes.byref(image), data, len(data)):
        return -1
    image.format &= COLOUR_AND_ALPHA
    channels = image.format + 1
    pixels = ctypes.create_string_buffer(image.width * image.height * channels)
    if not PNG.png_image_finish_read(ctypes.byref(image), None, pixels, 0, None):
        PNG.png_image_free(ctypes.byref(image))
        return -1
    return pixels[((image.height // 2) * image.width + image.width // 2) * channels][0]


class Pipe:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.next_id = 0

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.sock.sendall(json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self, timeout):
        while b"\0" not in self.buffer:
            self.sock.settimeout(timeout)
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError("Chromium closed the pipe")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None, timeout=30):
        wanted = self.send(method, params, session)
        while True:
            message = self.receive(timeout)
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})


def red(n):
    return n % 200 + 20


def main():
    chromium, profile, width, height = sys.argv[1:5]
    width, height = int(width), int(height)
    ours, theirs = socket.socketpair()
    args = [chromium, "--headless", "--remote-debugging-pipe", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    args += sys.argv[5:] + ["about:blank"]
    null = os.open(os.devnull, os.O_RDWR)
    pid = os.posix_spawn(chromium, args, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                                       (os.POSIX_SPAWN_DUP2, null, 2), (os.POSIX_SPAWN_DUP2, theirs.fileno(), 3),
                                       (os.POSIX_SPAWN_DUP2, theirs.fileno(), 4)])
    theirs.close()
    pipe = Pipe(ours)
    try:
        target = pipe.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = pipe.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        pipe.call("Page.enable", session=session)
        pipe.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session)
        pipe.call("Emulation.setDefaultBackgroundColorOverride", {"color": {"r": 0, "g": 0, "b": 0, "a": 0}}, session)
        pipe.call("Page.startScreencast", {"format": "png", "everyNthFrame": 1}, session)
        pipe.call("Page.navigate", {"url": "data:text/html,<body style='margin:0;background:rgb(0,0,0)'></body>"},
                  session)

        def centre(params):
            return decode_centre_red(base64.b64decode(params["data"]))

        # Chromium's capture may drop the frame of a change that comes soon after the frame before it and send
        # none later: as the view's host does, after 0.3 s without a frame the screencast is started anew, once,
        # which sends what the page shows.
        def wait_for(value, deadline):
            quiet_since = time.monotonic()
            restarted = False
            while time.monotonic() < deadline:
                until = deadline if restarted else min(deadline, quiet_since + 0.3)
                try:
                    message = pipe.receive(max(0.01, until - time.monotonic()))
                except TimeoutError:
                    if restarted or time.monotonic() >= deadline:
                        return False
                    restarted = True
                    pipe.send("Page.stopScreencast", None, session)
                    pipe.send("Page.startScreencast", {"format": "png", "everyNthFrame": 1}, session)
                    continue
                if message.get("method") != "Page.screencastFrame":
                    continue
                quiet_since = time.monotonic()
                params = message["params"]
                pipe.send("Page.screencastFrameAck", {"sessionId": params["sessionId"]}, session)
                if centre(params) == value:
                    return True
            return False

        if not wait_for(0, time.monotonic() + 30):
            print("no first frame", file=sys.stderr)
            return 1
        print("ready", flush=True)
        for line in sys.stdin:
            n = int(line)
            start = time.monotonic()
            pipe.send("Runtime.evaluate",
                      {"expression": "document.body.style.background='rgb(%d,0,0)'" % red(n)}, session)
            if not wait_for(red(n), start + 10):
                print("failed", flush=True)
                continue
            print("%.3f" % ((time.monotonic() - start) * 1000), flush=True)
        return 0
    finally:
        try:
            pipe.send("Browser.close")
        except OSError:
            pass
        ours.close()
        try:
            for _ in range(100):
                if os.waitpid(pid, os.WNOHANG)[0] != 0:
                    break
                time.sleep(0.02)
            else:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
        except ChildProcessError:
            pass


if __name__ == "__main__":
    sys.exit(main())
