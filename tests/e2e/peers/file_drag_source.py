#!/usr/bin/python3
"""A window that offers one file for dragging as text/uri-list, as a file manager does.

Usage: file_drag_source.py PATH. Prints "shown" once its window is on screen; its title is
"drag source" and the whole window is the drag handle.
"""

import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def main():
    uri = Gio.File.new_for_path(sys.argv[1]).get_uri()
    app = Gtk.Application(flags=Gio.ApplicationFlags.NON_UNIQUE)

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title="drag source",
                                       default_width=760, default_height=900)
        handle = Gtk.Label(label="drag me", hexpand=True, vexpand=True)
        source = Gtk.DragSource(actions=Gdk.DragAction.COPY)
        source.set_content(Gdk.ContentProvider.new_for_bytes(
            "text/uri-list", GLib.Bytes.new((uri + "\r\n").encode())))
        handle.add_controller(source)
        window.set_child(handle)
        window.connect("map", lambda _: print("shown", flush=True))
        window.present()

    app.connect("activate", activate)
    app.run([])


if __name__ == "__main__":
    main()
