#!/usr/bin/python3
"""Takes one frame of the whole screen of a headless mutter through mutter's own screen-cast
service (org.gnome.Mutter.ScreenCast on the session bus this runs on), as a screen recorder
does: the monitor is recorded into a PipeWire stream (PIPEWIRE_RUNTIME_DIR names the PipeWire
daemon mutter uses), and GStreamer's pipewiresrc takes its first frame.

screen_cast.py FILE.png   writes the frame as a PNG, without the pointer; exits non-zero when
                          there is none within some seconds"""
import subprocess
import sys

from gi.repository import Gio, GLib

SCREEN_CAST = "org.gnome.Mutter.ScreenCast"
SESSION = SCREEN_CAST + ".Session"
STREAM = SCREEN_CAST + ".Stream"


def call(bus, path, interface, method, parameters):
    return bus.call_sync(SCREEN_CAST, path, interface, method, parameters, None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def stream_node(bus, stream):
    """Starts recording and waits for the PipeWire node that carries the stream."""
    found = []
    loop = GLib.MainLoop()

    def added(_bus, _sender, _path, _interface, _signal, parameters):
        found.append(parameters.unpack()[0])
        loop.quit()

    bus.signal_subscribe(SCREEN_CAST, STREAM, "PipeWireStreamAdded", stream, None,
                         Gio.DBusSignalFlags.NONE, added)
    return found, loop


def main():
    out = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session = call(bus, "/org/gnome/Mutter/ScreenCast", SCREEN_CAST, "CreateSession",
                   GLib.Variant("(a{sv})", ({},)))[0]
    try:
        # The primary monitor (named by the empty connector), the pointer hidden.
        stream = call(bus, session, SESSION, "RecordMonitor",
                      GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)})))[0]
        found, loop = stream_node(bus, stream)
        call(bus, session, SESSION, "Start", None)
        GLib.timeout_add_seconds(10, loop.quit)
        loop.run()
        if not found:
            print("no PipeWire stream", file=sys.stderr)
            return 1
        grab = subprocess.run(
            ["gst-launch-1.0", "-q", "pipewiresrc", "path=%d" % found[0], "num-buffers=1",
             "!", "videoconvert", "!", "pngenc", "!", "filesink", "location=" + out],
            timeout=20, check=False)
        return grab.returncode
    finally:
        try:
            call(bus, session, SESSION, "Stop", None)
        except GLib.Error:
            pass


if __name__ == "__main__":
    sys.exit(main())
