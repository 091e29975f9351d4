#!/usr/bin/python3
"""A window that offers one file for dragging as text/uri-list, as a file manager does.

Usage: file_drag_source.py PATH. Prints a line as each thing happens, so that a test can wait
for it: "shown" once its window is on screen, "pressed" when the pointer's button goes down on
it, "drag-begin" once the drag has begun, "accepted" once the window under the pointer would
take the drop, "drag-end" when it is over. Its title is
"drag source" and the whole window is the drag handle.
"""

import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def say(what):
    print(what, flush=True)


def main():
    uri = Gio.File.new_for_path(sys.argv[1]).get_uri()
    app = Gtk.Application(flags=Gio.ApplicationFlags.NON_UNIQUE)

    def began(_source, drag):
        say("drag-begin")
        # The window under the pointer takes the drop once it has chosen an action.
        drag.connect("notify::selected-action",
                     lambda d, _: say("accepted") if d.get_selected_action() else None)

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title="drag source",
                                       default_width=760, default_height=900)
        handle = Gtk.Label(label="drag me", hexpand=True, vexpand=True)
        source = Gtk.DragSource(actions=Gdk.DragAction.COPY)
        source.set_content(Gdk.ContentProvider.new_for_bytes(
            "text/uri-list", GLib.Bytes.new((uri + "\r\n").encode())))
        source.connect("drag-begin", began)
        source.connect("drag-end", lambda *_: say("drag-end"))
        handle.add_controller(source)
        # Heard beside the drag source, which takes the press for itself.
        press = Gtk.GestureClick()
        press.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
        press.connect("pressed", lambda *_: say("pressed"))
        handle.add_controller(press)
        window.set_child(handle)
        window.connect("map", lambda _: say("shown"))
        window.present()

    app.connect("activate", activate)
    app.run([])


if __name__ == "__main__":
    main()
