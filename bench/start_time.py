#!/usr/bin/env python3
"""Times the wizard from launch to its window shown (mapped) on the X server.

    xvfb-run -a bench/start_time.py <starts> <program> [<program> ...]

For each program, starts it <starts> times one after the other and prints one
JSON line: {"program": ..., "ms": [one figure per start]}. The clock stops on
the server's MapNotify for the window with the wizard's title, watched
through Xlib, so no polling interval adds to the figure. The starts get a
runtime folder of their own, so that a wizard open elsewhere in the same
user's session does not turn them into the "already running" message.
"""
import ctypes
import ctypes.util
import json
import os
import select
import subprocess
import sys
import tempfile
import time

TITLE = b"Solvane Firmware Update Tool"
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
TIMEOUT_S = 20

xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
xlib.XPending.argtypes = [ctypes.c_void_p]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
xlib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_void_p)]
xlib.XFree.argtypes = [ctypes.c_void_p]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


def window_name(display, window):
    name = ctypes.c_void_p()
    if not xlib.XFetchName(display, window, ctypes.byref(name)) or not name.value:
        return b""
    text = ctypes.string_at(name.value)
    xlib.XFree(name)
    return text


def time_one_start(display, program, runtime_dir):
    """Milliseconds from starting the program to its window being mapped."""
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime_dir)
    fd = xlib.XConnectionNumber(display)
    event = XEvent()
    started = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            while xlib.XPending(display):
                xlib.XNextEvent(display, ctypes.byref(event))
                if event.type == MAP_NOTIFY and window_name(display, event.xmap.window) == TITLE:
                    return (time.monotonic() - started) * 1000.0
            left = started + TIMEOUT_S - time.monotonic()
            if left <= 0 or process.poll() is not None:
                sys.exit(f"start_time.py: {program} showed no window (exit status {process.poll()})")
            select.select([fd], [], [], min(left, 0.1))
    finally:
        process.terminate()
        process.wait()


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        sys.exit("usage: start_time.py <starts> <program> [<program> ...]")
    starts = int(sys.argv[1])
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("start_time.py: no X display (run it under xvfb-run -a)")
    xlib.XSelectInput(display, xlib.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    xlib.XSync(display, 0)
    with tempfile.TemporaryDirectory() as runtime_dir:
        for program in sys.argv[2:]:
            figures = [time_one_start(display, program, runtime_dir) for _ in range(starts)]
            print(json.dumps({"program": program, "ms": figures}))


main()
