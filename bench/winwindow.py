#!/usr/bin/env python3
"""Figures of the Windows window program (fwupdate-wizard.exe) under Wine,
taken from outside as a person meets it: on an X server of its own (Xvfb and
openbox), driven with xdotool, against Linux solvane-sim processes each on a
127.x.y.z address of its own.

    bench/winwindow.py <runs> <windows-build> <linux-build> [<output-folder>]

- Start: launch until the window titled "Solvane Firmware Update Tool" is
  shown, against a bare Win32 dialog (bench/windows/BareDialog.cpp) started
  the same way; ten pairs, after one untimed start of each.
- The longest time the window does not answer during an update: a probe
  under Wine (bench/windows/WindowProbe.cpp) sends WM_NULL every 50 ms with
  SendMessageTimeoutW from the Update click to the result page; for a normal
  update and for faults of the controller after its restart.
- The whole update, from the Update click to the result page (its title in
  green or amber), through the Windows window and through the Linux Qt
  window, against simulators with the same restart time.
- The sizes of the window program, fwupdate.exe, the zip and the installer.

Prints a table and writes every figure to winwindow.json in the output
folder (with a screenshot of each run's result page, and of the screen when
a step failed). WINWINDOW_VERBOSE=1 says each step with its time. Everything it starts
(X server, window manager, Wine server and prefix, simulators, programs) is
ended when it ends, also on a failure or an interruption; every wait has a
limit and fails loudly.
"""
import array
import ctypes
import ctypes.util
import json
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

TITLE = "Solvane Firmware Update Tool"
BARE_TITLE = "Bare Win32 Dialog"
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
HERE = Path(__file__).resolve().parent
BITMAPS = HERE.parent / "resources" / "bitmaps"
STARTS = 10
BOOT_MS = 3000            # the simulators' restart, as in bench/windows.sh
PING_BOOT_MS = 8000       # pings answered this long before ADS is up
SILENT_MS = 5000          # connections taken, nothing answered, after the restart
KEY = (1, 53, 103)        # the buttons' transparent colour
GREEN = (0, 210, 0)
AMBER = (236, 203, 19)


class Failure(Exception):
    pass


T0 = time.monotonic()


def log(text):
    if os.environ.get("WINWINDOW_VERBOSE"):
        print(f"{time.monotonic() - T0:8.2f} {text}", file=sys.stderr, flush=True)


# --- Xlib through ctypes: the screen's pixels and its windows ---------------

xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XGetImage.restype = ctypes.POINTER(XImage)
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
xlib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
xlib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_void_p)]
xlib.XFree.argtypes = [ctypes.c_void_p]
xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
xlib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_ulong)]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
xlib.XPending.argtypes = [ctypes.c_void_p]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
# A window that goes while it is looked at is no reason to end the program.
X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
xlib.XSetErrorHandler.argtypes = [ctypes.c_void_p]

IS_VIEWABLE = 2
CREATE_NOTIFY = 16
# XCreateWindowEvent's window: after type, serial, send_event, display, parent.
EVENT_WINDOW_OFFSET = 40
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
SUBSTRUCTURE_NOTIFY = 1 << 19


class Screen:
    """One connection to the X server: pictures of its screen, its windows."""

    def __init__(self, display):
        self.d = xlib.XOpenDisplay(display.encode())
        if not self.d:
            raise Failure(f"cannot open X display {display}")
        xlib.XSetErrorHandler(ctypes.cast(X_ERROR_HANDLER, ctypes.c_void_p))
        self.root = xlib.XDefaultRootWindow(self.d)
        xlib.XSelectInput(self.d, self.root, SUBSTRUCTURE_NOTIFY)
        xlib.XSync(self.d, 0)
        self.fd = xlib.XConnectionNumber(self.d)

    def close(self):
        xlib.XCloseDisplay(self.d)

    def grab(self, x, y, w, h):
        image = xlib.XGetImage(self.d, self.root, x, y, w, h, ALL_PLANES, Z_PIXMAP)
        if not image:
            raise Failure(f"no picture of the screen at {x},{y} {w}x{h}")
        i = image.contents
        if i.bits_per_pixel != 32:
            xlib.XDestroyImage(image)
            raise Failure(f"the screen has {i.bits_per_pixel} bits a pixel, not 32")
        data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
        picture = Picture(i.width, i.height, data, i.bytes_per_line, x, y)
        xlib.XDestroyImage(image)
        return picture

    def whole(self):
        return self.grab(0, 0, 1024, 768)

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not xlib.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                               ctypes.byref(n)):
            return []
        out = [children[k] for k in range(n.value)]
        if children:
            xlib.XFree(children)
        return out

    def name(self, window):
        text = ctypes.c_void_p()
        if not xlib.XFetchName(self.d, window, ctypes.byref(text)) or not text.value:
            return None
        name = ctypes.string_at(text.value).decode("latin-1")
        xlib.XFree(text)
        return name

    def viewable(self, window):
        a = XWindowAttributes()
        return bool(xlib.XGetWindowAttributes(self.d, window, ctypes.byref(a))) and a.map_state == IS_VIEWABLE

    def find(self, title):
        """The viewable window with exactly this title (the window manager's
        frames hold the programs' windows a level or two down), or None."""
        todo = [(w, 1) for w in self._children(self.root)]
        while todo:
            window, depth = todo.pop()
            if self.name(window) == title and self.viewable(window):
                return window
            if depth < 3:
                todo.extend((c, depth + 1) for c in self._children(window))
        return None

    def client_area(self, window):
        a = XWindowAttributes()
        if not xlib.XGetWindowAttributes(self.d, window, ctypes.byref(a)):
            raise Failure(f"window {window:#x} went")
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        xlib.XTranslateCoordinates(self.d, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                   ctypes.byref(child))
        return Rect(x.value, y.value, a.width, a.height)

    def drain(self):
        """The windows made on the root window since the last call."""
        made = []
        event = ctypes.create_string_buffer(192)
        while xlib.XPending(self.d):
            xlib.XNextEvent(self.d, event)
            kind = struct.unpack_from("i", event.raw, 0)[0]
            if kind == CREATE_NOTIFY:
                made.append(struct.unpack_from("L", event.raw, EVENT_WINDOW_OFFSET)[0])
        return made

    def wait_shown(self, title, launched, seconds, alive):
        """The window with this title that a program launched since the last
        drain() made, once it is shown. Woken by the server's events (a frame
        mapped on the root window among them), and every 10 ms besides; only
        the windows made since are looked at, a few round trips a wake."""
        made = []
        while True:
            made += self.drain()
            for window in made:
                if self.name(window) == title and self.viewable(window):
                    return window
            if time.monotonic() - launched > seconds:
                raise Failure(f"no window titled {title} shown within {seconds} s")
            alive()
            select.select([self.fd], [], [], 0.01)


class Rect:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h

    def center(self):
        return self.x + self.w // 2, self.y + self.h // 2

    def __repr__(self):
        return f"{self.w}x{self.h}+{self.x}+{self.y}"


class Picture:
    """Pixels in the server's order (blue, green, red, unused), 4 a pixel."""

    def __init__(self, w, h, data, stride, x0=0, y0=0):
        self.w, self.h, self.data, self.stride, self.x0, self.y0 = w, h, data, stride, x0, y0

    def pixel(self, x, y):
        o = y * self.stride + x * 4
        return self.data[o + 2], self.data[o + 1], self.data[o]

    def bgr_row(self, y):
        row = self.data[y * self.stride:y * self.stride + self.w * 4]
        out = bytearray(self.w * 3)
        out[0::3], out[1::3], out[2::3] = row[0::4], row[1::4], row[2::4]
        return bytes(out)

    def count_near(self, colour):
        """How many pixels are within 24 (summed over the three) of colour."""
        near = NEAR.setdefault(colour, _near(colour, 24))
        values = array.array("I", self.data)
        per_row = self.stride // 4
        return sum(1 for y in range(self.h) for v in values[y * per_row:y * per_row + self.w]
                   if v & 0xFFFFFF in near)

    def save_png(self, path):
        raw = b"".join(b"\0" + bytes(self._rgb_row(y)) for y in range(self.h))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0,
                                                                                      0, 0))
                               + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))

    def _rgb_row(self, y):
        bgr = self.bgr_row(y)
        out = bytearray(len(bgr))
        out[0::3], out[1::3], out[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        return out


NEAR = {}


def _near(colour, limit):
    r0, g0, b0 = colour
    out = set()
    for dr in range(-limit, limit + 1):
        for dg in range(-(limit - abs(dr)), limit - abs(dr) + 1):
            rest = limit - abs(dr) - abs(dg)
            for db in range(-rest, rest + 1):
                r, g, b = r0 + dr, g0 + dg, b0 + db
                if 0 <= r <= 255 and 0 <= g <= 255 and 0 <= b <= 255:
                    out.add(r << 16 | g << 8 | b)
    return out


class Bitmap:
    """A 24-bit BMP the programs carry (resources/bitmaps)."""

    def __init__(self, path):
        d = Path(path).read_bytes()
        offset = struct.unpack_from("<I", d, 10)[0]
        self.w, height, _, bpp, compression = struct.unpack_from("<iiHHI", d, 18)
        if bpp != 24 or compression != 0:
            raise Failure(f"{path}: not an uncompressed 24-bit bitmap")
        self.h = abs(height)
        stride = (self.w * 3 + 3) // 4 * 4
        rows = [d[offset + r * stride:offset + r * stride + self.w * 3] for r in range(self.h)]
        self.rows = rows[::-1] if height > 0 else rows  # bottom-up unless the height is negative

    def pixel(self, x, y):
        b, g, r = self.rows[y][x * 3:x * 3 + 3]
        return r, g, b


def find_bitmap(picture, bitmap, key=None):
    """Whether the bitmap shows in the picture (its key colour left out):
    the longest run of its own pixels on a middle row found exactly, then
    nearly all of it around there within 2 of each colour. Only what lies
    inside the picture counts: a control clips its image."""
    best = (0, 0, 0)  # length, row, start
    for y in range(bitmap.h // 4, bitmap.h * 3 // 4):
        run = 0
        for x in range(bitmap.w + 1):
            if x < bitmap.w and (key is None or bitmap.pixel(x, y) != key):
                run += 1
                continue
            if run > best[0]:
                best = (run, y, x - run)
            run = 0
    length, seed_y, seed_x = best
    # Its middle half: the edges of a picture may be blended into what is
    # below rather than drawn as they are.
    seed_x, length = seed_x + length // 4, length - 2 * (length // 4)
    if length < 4:
        raise Failure("a bitmap with no run of its own pixels")
    seed = bitmap.rows[seed_y][seed_x * 3:(seed_x + length) * 3]
    for y in range(picture.h):
        row = picture.bgr_row(y)
        at = row.find(seed)
        while at >= 0:
            if at % 3 == 0:
                left, top = at // 3 - seed_x, y - seed_y
                if _matches(picture, bitmap, left, top, key):
                    return True
            at = row.find(seed, at + 1)
    return False


def _matches(picture, bitmap, left, top, key):
    compared = same = 0
    for y in range(bitmap.h):
        py = top + y
        if not 0 <= py < picture.h:
            continue
        for x in range(bitmap.w):
            px = left + x
            if not 0 <= px < picture.w:
                continue
            want = bitmap.pixel(x, y)
            if key is not None and want == key:
                continue
            compared += 1
            got = picture.pixel(px, py)
            same += all(abs(a - b) <= 2 for a, b in zip(got, want))
    return compared * 4 >= bitmap.w * bitmap.h and same * 100 >= compared * 95


# --- Processes, all ended at the end -----------------------------------------

class Session:
    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.display = None
        self.env = None
        self.prefix = None
        # The Wine prefix and the Linux window's home, removed at the end.
        self.scratch = Path(tempfile.mkdtemp(prefix="solvane-bench-window-"))

    def spawn(self, args, env=None, **kw):
        p = subprocess.Popen(args, env=env or self.env, start_new_session=True, **kw)
        self.processes.append(p)
        return p

    def end(self, p, grace=5.0):
        # The process alone, not its group: a Windows program may have
        # started the session's own Wine processes (the desktop), which the
        # Wine server ends at the end.
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(grace)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for stream in (p.stdin, p.stdout, p.stderr):
            if stream:
                stream.close()
        if p in self.processes:
            self.processes.remove(p)

    def start_x(self):
        read, write = os.pipe()
        server = self.spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset"], env=os.environ, pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if not select.select([read], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise Failure("Xvfb did not start")
            chunk = os.read(read, 16)
            if not chunk:
                raise Failure(f"Xvfb ended ({server.poll()})")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
        self.env["DISPLAY"] = self.display
        self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env), 20,
                 "openbox did not take the screen")

    def start_wine(self):
        self.prefix = str(self.scratch / "wine")
        os.mkdir(self.prefix, 0o700)
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        # The server first, kept for every program: the first program of a
        # prefix sets the session up, which is not what is measured.
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True, timeout=30)
        subprocess.run([WINE, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=300)

    def close(self):
        for p in list(reversed(self.processes)):
            self.end(p, grace=3.0)
        if self.prefix:
            subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=30)
            subprocess.run([WINESERVER, "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(self.scratch, ignore_errors=True)


def cpu_times():
    """(busy, all) jiffies of every core so far."""
    fields = [int(v) for v in Path("/proc/stat").read_text().split("\n", 1)[0].split()[1:]]
    idle = fields[3] + fields[4]
    return sum(fields) - idle, sum(fields)


def busy_since(before):
    now = cpu_times()
    return 100.0 * (now[0] - before[0]) / max(1, now[1] - before[1])


class OthersShare:
    """How much of the machine (every core) the programs not of this run
    took since begin(): the cores' busy time less that of this script (and
    the children it has waited for), the processes it started and those of
    its Wine prefix."""

    def __init__(self, session):
        self.session = session
        self.marker = f"WINEPREFIX={session.prefix}\0".encode()

    def ours(self):
        own = {os.getpid()} | {p.pid for p in self.session.processes}
        jiffies = 0
        for proc in Path("/proc").iterdir():
            if not proc.name.isdigit():
                continue
            try:
                if int(proc.name) not in own and self.marker not in (proc / "environ").read_bytes():
                    continue
                f = (proc / "stat").read_text().rsplit(")", 1)[1].split()
                jiffies += int(f[11]) + int(f[12])  # user and system time
                if int(proc.name) == os.getpid():
                    jiffies += int(f[13]) + int(f[14])  # of the children waited for
            except (OSError, IndexError, ValueError):
                pass  # gone meanwhile
        return jiffies

    def begin(self):
        self.cpu, self.own = cpu_times(), self.ours()

    def percent(self):
        own = self.ours()
        busy, total = cpu_times()
        return 100.0 * max(0, (busy - self.cpu[0]) - (own - self.own)) / max(1, total - self.cpu[1])


def wait_until_quiet(limit_s=60, busy_pct=25):
    """Waits (up to limit_s) for a second in which the machine's cores were
    busy less than busy_pct of the time: starts are timed in tens of
    milliseconds, and a build next door doubles them."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        before = cpu_times()
        time.sleep(1)
        if busy_since(before) < busy_pct:
            return True
    print(f"winwindow: the machine stayed busy for {limit_s} s; timing the starts all the same", file=sys.stderr)
    return False


def run(args, env, timeout=30):
    try:
        return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        raise Failure(f"{args[0]} did not end within {timeout} s: {args}")


def wait_for(done, seconds, what, step=0.05):
    """done()'s first true answer; a failure after seconds, saying what
    (a text, or a function that gives it, called only then)."""
    deadline = time.monotonic() + seconds
    while True:
        result = done()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"{what() if callable(what) else what} (waited {seconds} s)")
        time.sleep(step)


class Sim:
    """A Linux solvane-sim on an address of its own; what it said is kept."""

    def __init__(self, session, program, address, *switches):
        self.session, self.address = session, address
        self.process = session.spawn([program, "--address", address, *switches], env=os.environ,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.said = ""
        self.wait_for("solvane-sim: controller", 10)

    def read(self):
        fd = self.process.stdout.fileno()
        while select.select([fd], [], [], 0)[0]:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            self.said += chunk.decode(errors="replace")
        return self.said

    def wait_for(self, text, seconds):
        wait_for(lambda: text in self.read(), seconds,
                 lambda: f"the simulator at {self.address} did not say '{text}': {self.said!r}")

    def stop(self):
        self.read()
        self.session.end(self.process)


# --- The window, as a person uses it ------------------------------------------

class Window:
    """One of the two wizard programs on the screen, driven through the X
    server; places from the dialog template (dialog/DialogTemplate.cpp, in
    dialog units)."""

    def __init__(self, session, screen, process, kind):
        self.session, self.screen, self.process, self.kind = session, screen, process, kind
        self.id = wait_for(lambda: self.screen.find(TITLE) or self._ended(), 120, "the wizard's window did not come")
        self.client = self.screen.client_area(self.id)
        if abs(self.client.w - 609) > 3:
            raise Failure(f"{kind}: a client area of {self.client}, not 609 pixels wide")

    def _ended(self):
        if self.process.poll() is not None:
            raise Failure(f"the {self.kind} program ended with {self.process.returncode} before its window came")
        return None

    def at(self, x, y, w, h):
        if self.kind == "windows":
            # Scaled by the client area the window really has: the font Wine
            # picks for MS Shell Dlg is 12 or 13 pixels high.
            px = lambda v: round(v * self.client.w / 406)
            py = lambda v: round(v * self.client.h / 329)
        else:
            px = lambda v: round(v * 6 / 4)
            py = lambda v: round(v * 13 / 8)
        return Rect(self.client.x + px(x), self.client.y + py(y), px(x + w) - px(x), py(y + h) - py(y))

    def next(self):
        return self.at(285, 305, 50, 16)

    def cancel(self):
        return self.at(349, 305, 50, 16)

    def back(self):
        return self.at(231, 305, 50, 16)

    def title(self):
        return self.at(167, 79, 232, 35)

    def display_picture(self):
        return self.at(191, 202, 192, 40)

    def shows(self, bitmap, area, key=KEY):
        return find_bitmap(self.screen.grab(area.x, area.y, area.w, area.h), BITMAP[bitmap], key)

    def wait_shows(self, bitmap, area, what, key=KEY, seconds=30):
        wait_for(lambda: self.shows(bitmap, area, key), seconds, lambda: f"{self.kind}: {what}: " + self.fail(what))

    def fail(self, what):
        path = self.session.folder / f"fail-{self.kind}-{re.sub('[^a-z0-9]+', '-', what.lower())}.png"
        self.screen.whole().save_png(path)
        return f"screen in {path}"

    def xdotool(self, *args):
        run(["xdotool", *map(str, args)], self.session.env)

    def move(self, x, y):
        # --sync waits for the pointer to move, which it never does when it
        # is there already.
        where = run(["xdotool", "getmouselocation", "--shell"], self.session.env)
        if f"X={x}\nY={y}\n" not in where:
            self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y):
        self.move(x, y)
        self.xdotool("click", "1")

    def title_colour(self):
        t = self.title()
        picture = self.screen.grab(t.x, t.y, t.w, t.h)
        for name, colour in (("green", GREEN), ("amber", AMBER)):
            if picture.count_near(colour) > 30:
                return name
        return None

    def to_ready_page(self, address):
        """Requirements, the address, Connect: the page with Update on it.
        When Connect was clicked (monotonic)."""
        # The mouse away from the buttons: over one, it would light it.
        self.move(0, 0)
        self.wait_shows(137, self.next(), "Next shows its arrow")
        for y in (164, 193, 220):
            box = self.at(177, y, 219, 25)
            self.click(box.x + 6, box.y + box.h // 2 - (3 if self.kind == "linux" else 0))
        self.click(*self.next().center())
        self.wait_shows(135, self.display_picture(), "the address page", key=None)
        field = self.at(225, 144, 127, 12)
        self.click(field.x + (8 if self.kind == "windows" else 10), field.y + 8)
        self.xdotool("type", "--delay", "40", address)
        log(f"{self.kind}: Connect")
        connect = time.monotonic()
        self.click(*self.next().center())
        wait_for(lambda: not self.shows(135, self.display_picture(), None) and self.shows(138, self.back()), 60,
                 lambda: f"{self.kind}: no ready page after Connect: " + self.fail("connect"))
        # Once Cancel glows under the mouse, every earlier input was taken.
        self.move(*self.cancel().center())
        self.wait_shows(144, self.cancel(), "Cancel glows")
        self.move(0, 0)
        self.wait_shows(139, self.cancel(), "Cancel is plain again")
        return connect

    def finish(self, box_title, box_expected):
        """Finish; a box the result page brought is answered first (one
        that names the kept settings comes just after a failed update's
        page)."""
        box = self.screen.find(box_title)
        if not box and box_expected:
            try:
                box = wait_for(lambda: self.screen.find(box_title), 10, "no box")
            except Failure:
                pass
        if box:
            self.xdotool("windowactivate", "--sync", box)
            self.xdotool("key", "Return")
            wait_for(lambda: not self.screen.find(box_title), 20, f"{self.kind}: the box stayed")
        self.click(*self.next().center())
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.kind}: Finish did not end the program: " + self.fail("finish"))


BITMAP = {}


def load_bitmaps():
    for path in BITMAPS.glob("*.bmp"):
        BITMAP[int(path.stem.rsplit("-", 1)[1])] = Bitmap(path)


# --- The figures ------------------------------------------------------------

class Bench:
    def __init__(self, session, screen, windows_build, linux_build):
        self.session, self.screen = session, screen
        stage = windows_build / "packaging" / "windows" / "stage"
        self.wizard_exe = stage / "fwupdate-wizard.exe"
        self.bare_exe = windows_build / "bench" / "windows" / "bench_bare_dialog.exe"
        self.probe_exe = windows_build / "bench" / "windows" / "window_probe.exe"
        self.linux_wizard = linux_build / "wizard" / "fwupdate"
        self.sim = linux_build / "sim" / "solvane-sim"
        for f in (self.wizard_exe, self.bare_exe, self.probe_exe, self.linux_wizard, self.sim):
            if not f.exists():
                raise Failure(f"missing {f}")
        self.base = 150 + os.getpid() % 90
        self.sims = 0
        self.home = session.scratch / "home"
        self.home.mkdir(mode=0o700)

    def address(self):
        self.sims += 1
        return f"127.{self.base}.{self.sims // 250}.{1 + self.sims % 250}"

    def time_start(self, exe, title):
        """Milliseconds from the launch to the window shown."""
        if self.screen.find(title):
            raise Failure(f"a window titled {title} is already there")
        self.screen.drain()
        started = time.monotonic()
        p = self.session.spawn([WINE, str(exe)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def alive():
            if p.poll() is not None:
                raise Failure(f"{exe.name} ended with {p.returncode} and showed no window")

        try:
            self.screen.wait_shown(title, started, 60, alive)
            return (time.monotonic() - started) * 1000
        finally:
            self.session.end(p)
            wait_for(lambda: not self.screen.find(title), 20, f"the window of {exe.name} stayed after its end")

    def starts(self):
        """Ten starts of each, in pairs, taking turns at going first. A pair
        during which other programs of the machine took more than a tenth
        of it is taken again (up to twenty times in all): a start is tens of
        milliseconds of work, and a build next door doubles it."""
        for exe, title in ((self.wizard_exe, TITLE), (self.bare_exe, BARE_TITLE)):
            self.time_start(exe, title)  # untimed: the first of each sets up what it needs once
        wizard, bare, others, retaken = [], [], [], 0
        share = OthersShare(self.session)
        while len(wizard) < STARTS:
            share.begin()
            if len(wizard) % 2 == 0:
                w, b = self.time_start(self.wizard_exe, TITLE), self.time_start(self.bare_exe, BARE_TITLE)
            else:
                b, w = self.time_start(self.bare_exe, BARE_TITLE), self.time_start(self.wizard_exe, TITLE)
            taken = share.percent()
            if taken > 10 and retaken < 2 * STARTS:
                retaken += 1
                continue
            wizard.append(w)
            bare.append(b)
            others.append(taken)
        return {"wizard_ms": wizard, "bare_ms": bare, "others_pct": others, "retaken": retaken}

    def update(self, kind, name, *switches, boot_ms=BOOT_MS, probe=True):
        """One update through the window, from the Update click to the
        result page: its time, the title's colour, the probe's figures."""
        sim = Sim(self.session, str(self.sim), self.address(), "--boot-delay-ms", str(boot_ms), *switches)
        probe_process = None
        try:
            if kind == "windows":
                program = self.session.spawn([WINE, str(self.wizard_exe)], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                box_title = "Solvane Firmware Update"
            else:
                env = dict(self.session.env, HOME=str(self.home), XDG_RUNTIME_DIR=str(self.home),
                           XDG_DATA_HOME=str(self.home / "data"), QT_QPA_PLATFORM="xcb")
                program = self.session.spawn([str(self.linux_wizard)], env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                box_title = "fwupdate"
            log(f"{kind} {name}: started")
            window = Window(self.session, self.screen, program, kind)
            connect = window.to_ready_page(sim.address)
            if probe:
                probe_process = self.session.spawn([WINE, str(self.probe_exe), TITLE, "50", "30"],
                                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                                   stderr=subprocess.DEVNULL)
                fd = probe_process.stdout.fileno()
                if not select.select([fd], [], [], 60)[0] or probe_process.stdout.readline().strip() != b"found":
                    raise Failure("the probe did not find the window")
            # A click within the double-click time of Connect would count as
            # its second one; a person's click comes later.
            time.sleep(max(0.0, connect + 0.7 - time.monotonic()))
            log(f"{kind} {name}: Update")
            clicked = time.monotonic()
            window.click(*window.next().center())
            colour = wait_for(window.title_colour, 240, lambda: f"{kind} {name}: no result page: " + window.fail(name),
                              step=0.02)
            log(f"{kind} {name}: result page")
            seconds = time.monotonic() - clicked
            window.screen.whole().save_png(self.session.folder / f"result-{kind}-{name}-{self.sims}.png")
            figures = {"kind": kind, "row": name, "update_s": seconds, "title": colour}
            if probe_process:
                probe_process.stdin.close()
                fd = probe_process.stdout.fileno()
                if not select.select([fd], [], [], 30)[0]:
                    raise Failure("the probe did not answer")
                figures.update(json.loads(probe_process.stdout.readline()))
                probe_process.wait(30)
            window.finish(box_title, colour != "green")
            figures["exit"] = program.returncode
            sim.read()
            figures["sim"] = sim.said.strip().splitlines()
            return figures
        finally:
            if probe_process:
                self.session.end(probe_process)
            sim.stop()

    def sizes(self, windows_build):
        stage = windows_build / "packaging" / "windows" / "stage"
        files = {"fwupdate-wizard.exe": stage / "fwupdate-wizard.exe", "fwupdate.exe": stage / "fwupdate.exe"}
        for pattern in ("solvane-fwupdate-*-windows-x64.zip", "solvane-fwupdate-*-windows-x64.msi"):
            found = sorted(windows_build.glob(pattern))
            if not found:
                raise Failure(f"no {pattern} in {windows_build}")
            files[found[-1].name] = found[-1]
        return {name: path.stat().st_size for name, path in files.items()}


ROWS = [  # name, the simulator's switches, its restart time
    ("normal", (), BOOT_MS),
    ("restore-write-unanswered", ("--restore-write-unanswered",), BOOT_MS),
    ("pings-before-ads", (), PING_BOOT_MS),
    ("silent-after-restart", ("--silent-after-restart-ms", str(SILENT_MS)), BOOT_MS),
]


def check(figures):
    """A fault that did not strike makes its row meaningless, and so does a
    normal update that failed."""
    said = "\n".join(figures["sim"])
    if figures["row"] == "normal" and (figures["title"] != "green" or figures["exit"] != 0):
        raise Failure(f"{figures['kind']}: a normal update did not succeed: {figures}")
    if "restarted with firmware 4.3" not in said:
        raise Failure(f"{figures['kind']} {figures['row']}: the simulator did not restart with 4.3: {said!r}")
    if figures["row"] == "restore-write-unanswered" and "left unanswered" not in said:
        raise Failure(f"no write was left unanswered: {said!r}")


def measure(runs, windows_build, linux_build, folder):
    load_bitmaps()
    session = Session(folder)
    results = {"runs": runs, "boot_ms": BOOT_MS, "ping_boot_ms": PING_BOOT_MS, "silent_ms": SILENT_MS}
    screen = None
    try:
        session.start_x()
        session.start_wine()
        screen = Screen(session.display)
        bench = Bench(session, screen, windows_build, linux_build)
        print("winwindow: starts...", file=sys.stderr)
        wait_until_quiet()
        results["starts"] = bench.starts()
        results["updates"] = []
        before = cpu_times()
        for r in range(runs):
            for name, switches, boot_ms in ROWS:
                print(f"winwindow: run {r + 1}, {name} through the Windows window...", file=sys.stderr)
                figures = bench.update("windows", name, *switches, boot_ms=boot_ms)
                check(figures)
                results["updates"].append(figures)
                if name == "normal":
                    print(f"winwindow: run {r + 1}, normal through the Linux window...", file=sys.stderr)
                    figures = bench.update("linux", name, boot_ms=boot_ms, probe=False)
                    check(figures)
                    results["updates"].append(figures)
        results["updates_busy_pct"] = busy_since(before)
        results["sizes"] = bench.sizes(windows_build)
    finally:
        if screen:
            screen.close()
        session.close()
    return results


# --- The table -----------------------------------------------------------------

def table(results):
    rows = []

    def row(what, values, fmt, goal="", ok=None):
        if not values:
            rows.append((what, "n/a", "n/a", goal, "MISSED" if ok else ""))
            return
        med = statistics.median(values)
        rows.append((what, fmt.format(med), (fmt + "-" + fmt).format(min(values), max(values)), goal,
                     "" if ok is None else ("ok" if ok(med) else "MISSED")))

    starts = results["starts"]
    row("Window start under Wine to shown window (ms)", starts["wizard_ms"], "{:.0f}")
    row("Bare Win32 dialog start, same server (ms)", starts["bare_ms"], "{:.0f}")
    # The ratio of the medians; its spread that of the pairs' own ratios.
    ratio = statistics.median(starts["wizard_ms"]) / statistics.median(starts["bare_ms"])
    pairs = [w / b for w, b in zip(starts["wizard_ms"], starts["bare_ms"])]
    rows.append(("  ratio window / bare dialog", f"{ratio:.2f}", f"{min(pairs):.2f}-{max(pairs):.2f}", "<= 1.5",
                 "ok" if ratio <= 1.5 else "MISSED"))
    updates = results["updates"]
    labels = {"normal": "a normal update",
              "restore-write-unanswered": "a restore write unanswered",
              "pings-before-ads": f"pings answered before ADS is up ({results['ping_boot_ms'] / 1000:.0f} s)",
              "silent-after-restart": f"TCP taken, no ADS answer for {results['silent_ms'] / 1000:.0f} s"}
    for name, label in labels.items():
        got = [u for u in updates if u["kind"] == "windows" and u["row"] == name]
        row(f"Longest unanswered WM_NULL, {label} (ms)", [u["longest_ms"] for u in got], "{:.0f}", "<= 200",
            lambda v: v <= 200)
    win = [u["update_s"] for u in updates if u["kind"] == "windows" and u["row"] == "normal"]
    lin = [u["update_s"] for u in updates if u["kind"] == "linux"]
    row(f"Whole update, Windows window under Wine (s)", win, "{:.2f}")
    row(f"Whole update, Linux Qt window (s)", lin, "{:.2f}")
    row("  ratio Windows / Linux, run by run", [w / l for w, l in zip(win, lin)], "{:.3f}", "<= 1.05",
        lambda v: v <= 1.05)
    for name, size in results["sizes"].items():
        row(f"{name} (bytes)", [size], "{:.0f}")

    failed = [f"{u['kind']} {u['row']}" for u in updates if u["title"] != "green"]
    if failed:
        rows.append((f"(updates that did not end installed: {', '.join(failed)})", "", "", "", ""))
    header = ("Figure", "Median", "Spread", "Goal", "")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    lines = [" | ".join(h.ljust(w) for h, w in zip(header, widths)), "-+-".join("-" * w for w in widths)]
    lines += [" | ".join(c.ljust(w) for c, w in zip(r, widths)) for r in rows]
    # What the machine did besides.
    lines.append(f"(other programs took at most {max(starts['others_pct']):.0f} % of the machine during a pair of "
                 f"starts, {starts['retaken']} pairs taken again for more; the two cores were busy "
                 f"{results['updates_busy_pct']:.0f} % of their time during the updates, this run's own "
                 "programs included)")
    return "\n".join(lines)


def main():
    if len(sys.argv) < 4 or not sys.argv[1].isdigit():
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    windows_build, linux_build = Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve()
    folder = Path(sys.argv[4] if len(sys.argv) > 4 else tempfile.mkdtemp(prefix="winwindow-")).resolve()
    folder.mkdir(parents=True, exist_ok=True)
    # An end request ends the run through its clean-up, as Ctrl-C does; so
    # does a run that takes far longer than it should (each wait has its own
    # limit as well).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    def too_long(*_):
        raise Failure("the run took more than its limit")

    signal.signal(signal.SIGALRM, too_long)
    signal.alarm(600 + 300 * runs)
    try:
        results = measure(runs, windows_build, linux_build, folder)
    except Failure as e:
        sys.exit(f"winwindow: {e}")
    (folder / "winwindow.json").write_text(json.dumps(results, indent=1))
    print(table(results))
    print(f"(figures and screenshots in {folder})", file=sys.stderr)


if __name__ == "__main__":
    main()
