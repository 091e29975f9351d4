#!/usr/bin/python3
"""Looks at StatusNotifierItems on the session bus the way a tray host does, with GIO.

sni_item.py registered            the items the StatusNotifierWatcher lists, as JSON
sni_item.py host                  whether a tray host has registered with the watcher
sni_item.py properties NAME       the item's properties, as JSON (IconPixmap as [width, height,
                                  byte count, first pixel's ARGB bytes])
sni_item.py activate NAME X Y     calls the item's Activate (a left click)
sni_item.py click NAME ID         sends the "clicked" event to item ID of the item's dbusmenu"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, arguments, reply=None):
    return bus().call_sync(name, path, interface, method, arguments,
                           GLib.VariantType(reply) if reply else None,
                           Gio.DBusCallFlags.NONE, 5000, None)


def main():
    command = sys.argv[1]
    if command == "registered":
        reply = call(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")), "(v)")
        print(json.dumps(reply.unpack()[0]))
    elif command == "host":
        reply = call(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", (WATCHER, "IsStatusNotifierHostRegistered")), "(v)")
        print(json.dumps(reply.unpack()[0]))
    elif command == "properties":
        reply = call(sys.argv[2], "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                     "GetAll", GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
        values = reply.unpack()[0]
        values["IconPixmap"] = [[w, h, len(data), list(data[:4])] for w, h, data in values["IconPixmap"]]
        for key in ("OverlayIconPixmap", "AttentionIconPixmap"):
            values.pop(key, None)
        values["ToolTip"] = [values["ToolTip"][0], values["ToolTip"][2], values["ToolTip"][3]]
        print(json.dumps(values, sort_keys=True))
    elif command == "activate":
        call(sys.argv[2], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (int(sys.argv[3]), int(sys.argv[4]))))
        print("{}")
    elif command == "click":
        call(sys.argv[2], "/MenuBar", "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (int(sys.argv[3]), "clicked", GLib.Variant("s", ""), 0)))
        print("{}")


main()
