#!/usr/bin/python3
# Reads a program's accessibility tree through AT-SPI, as a screen reader
# (Orca) does, and prints it as JSON: one object per accessible that is
# showing, in tree order, with its role, name, checked state, value, text and
# place on the screen.
#
#   atspi_tree.py tree PID     the tree of the program with this process id
#   atspi_tree.py events PID   then, one JSON line per name change it sends
import json
import sys

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def describe(acc, depth):
    states = acc.getState()
    item = {
        "role": acc.getRoleName(),
        "name": acc.name,
        "depth": depth,
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
    }
    try:
        item["value"] = acc.queryValue().currentValue
    except NotImplementedError:
        pass
    try:
        text = acc.queryText()
        item["text"] = text.getText(0, -1)
    except NotImplementedError:
        pass
    # Where it is on the screen, for a test that clicks it as a person would.
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        item["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    return item


def walk(acc, depth, out):
    if acc is None:
        return
    if depth > 0 and not acc.getState().contains(pyatspi.STATE_SHOWING):
        return
    out.append(describe(acc, depth))
    for child in acc:
        walk(child, depth + 1, out)


def main():
    mode, pid = sys.argv[1], int(sys.argv[2])
    app = application(pid)
    if app is None:
        seen = [(a.name, a.get_process_id()) for a in pyatspi.Registry.getDesktop(0) if a is not None]
        print(json.dumps({"error": "no application with process id %d on the bus; there are %s" % (pid, seen)}))
        return 1

    def changed(event):
        if event.source is not None and event.source.get_process_id() == pid:
            print(json.dumps({"event": event.type, "role": event.source.getRoleName(),
                              "name": event.source.name}), flush=True)

    # Listening before the tree is printed: once the caller has the tree,
    # no name change is missed.
    if mode == "events":
        pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name")
    out = []
    for window in app:
        walk(window, 0, out)
    print(json.dumps(out), flush=True)
    if mode == "events":
        pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
