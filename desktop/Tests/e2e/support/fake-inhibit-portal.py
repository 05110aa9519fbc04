#!/usr/bin/env python3
"""The desktop portal's Inhibit interface on the session bus, recording
what it is asked.

    fake-inhibit-portal.py LOG

Owns org.freedesktop.portal.Desktop with org.freedesktop.portal.Inhibit at
/org/freedesktop/portal/desktop. Inhibit answers with a request object of
its own; the caller ends the inhibition by calling Close on it. Each call
is appended to LOG as one JSON line, with the sender's process ID.
"""
import json
import sys

from gi.repository import Gio, GLib

LOG = sys.argv[1]
PATH = "/org/freedesktop/portal/desktop"

INHIBIT_XML = """<node><interface name="org.freedesktop.portal.Inhibit">
  <method name="Inhibit">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/>
  </method>
  <property name="version" type="u" access="read"/>
</interface></node>"""

REQUEST_XML = """<node><interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
</interface></node>"""


def record(entry):
    with open(LOG, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry) + "\n")


def sender_pid(connection, sender):
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", GLib.Variant("(s)", (sender,)),
                                 GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]


requests = [0]


def on_close(connection, sender, path, interface, method, params, invocation):
    record({"call": method, "handle": path, "pid": sender_pid(connection, sender)})
    connection.unregister_object(registered.pop(path))
    invocation.return_value(None)


registered = {}


def on_call(connection, sender, path, interface, method, params, invocation):
    window, flags, options = params.unpack()
    requests[0] += 1
    handle = f"{PATH}/request/fake/{requests[0]}"
    registered[handle] = connection.register_object(
        handle, Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0], on_close, None, None)
    record({"call": method, "window": window, "flags": flags,
            "options": {k: str(v) for k, v in options.items()}, "handle": handle,
            "pid": sender_pid(connection, sender)})
    invocation.return_value(GLib.Variant("(o)", (handle,)))


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 3)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(INHIBIT_XML).interfaces[0], on_call, on_property, None)

    def acquired(*_):
        record({"call": "ready"})

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
