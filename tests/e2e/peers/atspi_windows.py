#!/usr/bin/python3
"""Reads the windows of a running application through the accessibility tree (AT-SPI), which
works the same under X11 and Wayland, where no client may list another's windows.

atspi_windows.py APP            prints, as JSON, each top-level window of the application named
                                APP: its size and, for each push button in it, the button's
                                name and description (a tooltip), whether it takes input and
                                has the focus, and its box inside the window
atspi_windows.py APP text       prints, as JSON, the names and texts of everything the
                                application shows (a web page's text included)"""
import json
import sys

import pyatspi

WINDOW = pyatspi.XY_WINDOW


def children(node):
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:  # a widget that went while being read
            continue
        if child is not None:
            yield child


def box(node):
    extents = node.queryComponent().getExtents(WINDOW)
    return [extents.x, extents.y, extents.width, extents.height]


def buttons(node, depth, found):
    if depth > 60:
        return
    try:
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
            found.append({"name": node.name,
                          "description": node.description,
                          "enabled": node.getState().contains(pyatspi.STATE_SENSITIVE),
                          "focused": node.getState().contains(pyatspi.STATE_FOCUSED),
                          "box": box(node)})
    except Exception:
        return
    for child in children(node):
        buttons(child, depth + 1, found)


def texts(node, depth, found):
    if depth > 80:
        return
    try:
        if node.name:
            found.append(node.name)
        if "Text" in pyatspi.listInterfaces(node):
            text = node.queryText()
            found.append(text.getText(0, text.characterCount))
    except Exception:
        return
    for child in children(node):
        texts(child, depth + 1, found)


def application(wanted):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app.name == wanted:
            yield app


def main():
    wanted = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "text":
        found = []
        for app in application(wanted):
            texts(app, 0, found)
        print(json.dumps([text for text in found if text.strip()]))
        return
    windows = []
    for app in application(wanted):
        for window in children(app):
            try:
                if not window.getState().contains(pyatspi.STATE_VISIBLE):
                    continue
                found = []
                buttons(window, 0, found)
                windows.append({"size": box(window)[2:], "buttons": found})
            except Exception:
                continue
    print(json.dumps(windows))


main()
