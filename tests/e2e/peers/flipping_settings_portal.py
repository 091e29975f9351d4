#!/usr/bin/python3
"""A desktop settings portal whose colour scheme flips between dark and light every second, on
the session bus this runs on; then runs the program given as arguments, passing its output and
exit status through. A stand-in for the desktop's own portal, so that a test can make theme
changes happen while a page is shown."""

import subprocess
import sys

from gi.repository import Gio, GLib

NODE = """<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <method name="ReadAll"><arg type="as" direction="in"/>
    <arg type="a{sa{sv}}" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""

scheme = [2]  # 1 dark, 2 light


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "ReadAll":
        appearance = {"color-scheme": GLib.Variant("u", scheme[0])}
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({"org.freedesktop.appearance": appearance},)))
        return
    namespace, key = parameters.unpack()
    if namespace == "org.freedesktop.appearance" and key == "color-scheme":
        value = GLib.Variant("u", scheme[0])
        boxed = GLib.Variant("v", value) if method == "Read" else value
        invocation.return_value(GLib.Variant("(v)", (boxed,)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(NODE).interfaces[0]
    bus.register_object("/org/freedesktop/portal/desktop", info, on_call,
                        lambda *_: GLib.Variant("u", 1), None)
    status = [1]

    def flip():
        scheme[0] = 1 if scheme[0] == 2 else 2
        bus.emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                        "SettingChanged", GLib.Variant("(ssv)", ("org.freedesktop.appearance",
                                                                 "color-scheme",
                                                                 GLib.Variant("u", scheme[0]))))
        return True

    def on_name(*_):
        child = subprocess.Popen(sys.argv[1:])

        def wait():
            if child.poll() is None:
                return True
            status[0] = child.returncode
            loop.quit()
            return False

        GLib.timeout_add(100, wait)
        GLib.timeout_add(1000, flip)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                                   Gio.BusNameOwnerFlags.NONE, on_name, None)
    loop.run()
    sys.exit(status[0])


if __name__ == "__main__":
    main()
