#!/usr/bin/python3
"""Reads the menus of a running application through the accessibility tree (AT-SPI).

atspi_menus.py APP            prints, as JSON, every menu and menu item of the application
                              named APP: role, name and whether it is checked, enabled and
                              focused
atspi_menus.py APP activate NAME   runs the first action of the menu item named NAME"""
import json
import sys

import pyatspi

MENU_ROLES = {
    pyatspi.ROLE_MENU_ITEM: "menu item",
    pyatspi.ROLE_CHECK_MENU_ITEM: "check menu item",
    pyatspi.ROLE_RADIO_MENU_ITEM: "radio menu item",
    pyatspi.ROLE_MENU: "menu",
}


def walk(node, depth, found):
    if node is None or depth > 60:
        return
    try:
        role = node.getRole()
        states = node.getState()
    except Exception:  # a widget that went while being read
        return
    if role in MENU_ROLES:
        found.append({
            "node": node,
            "role": MENU_ROLES[role],
            "name": node.name,
            "checked": states.contains(pyatspi.STATE_CHECKED),
            "enabled": states.contains(pyatspi.STATE_SENSITIVE),
            "focused": states.contains(pyatspi.STATE_FOCUSED),
        })
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, found)


def main():
    wanted = sys.argv[1]
    found = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == wanted:
            walk(app, 0, found)
    if len(sys.argv) > 3 and sys.argv[2] == "activate":
        for item in found:
            if item["name"] == sys.argv[3] and item["role"] != "menu":
                action = item["node"].queryAction()
                print(json.dumps({"actions": [action.getName(i) for i in range(action.nActions)],
                                  "done": bool(action.doAction(0))}))
                return
        print(json.dumps({"error": "no menu item " + sys.argv[3]}))
        sys.exit(1)
    for item in found:
        del item["node"]
    print(json.dumps(found))


main()
