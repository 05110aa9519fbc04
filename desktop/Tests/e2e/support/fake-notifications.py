#!/usr/bin/env python3
"""A notification server on the session bus that records what it is asked.

    fake-notifications.py gtk|fdo LOG

gtk: owns org.gtk.Notifications (GLib's own interface, which GNotification
     prefers when its name has an owner).
fdo: owns org.freedesktop.Notifications.
Each call is appended to LOG as one JSON line. A test clicks a notification
of the fdo server with org.marovel.TestNotifications.Click(id): the server
then emits ActionInvoked(id, "default"), as a desktop does on a click.
"""
import json
import sys

from gi.repository import Gio, GLib

KIND, LOG = sys.argv[1], sys.argv[2]

GTK_XML = """<node><interface name="org.gtk.Notifications">
  <method name="AddNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
  <method name="RemoveNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""

FDO_XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface>
<interface name="org.marovel.TestNotifications">
  <method name="Click"><arg type="u" direction="in"/></method>
</interface></node>"""


def record(entry):
    with open(LOG, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry) + "\n")


def plain(variant):
    return variant.unpack() if isinstance(variant, GLib.Variant) else variant


next_id = [0]


def on_call(connection, sender, path, interface, method, params, invocation):
    args = params.unpack()
    if method == "AddNotification":
        app_id, key, fields = args
        record({"call": method, "app": app_id, "id": key, "fields": {k: plain(v) for k, v in fields.items()}})
        invocation.return_value(None)
    elif method == "RemoveNotification":
        record({"call": method, "app": args[0], "id": args[1]})
        invocation.return_value(None)
    elif method == "Notify":
        app_name, replaces, icon, summary, body, actions, hints, timeout = args
        next_id[0] += 1
        number = replaces or next_id[0]
        record({"call": method, "app": app_name, "id": number, "icon": icon, "summary": summary, "body": body,
                "actions": actions, "hints": {k: str(v) for k, v in hints.items()}})
        invocation.return_value(GLib.Variant("(u)", (number,)))
    elif method == "CloseNotification":
        record({"call": method, "id": args[0]})
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "actions", "icon-static"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "marovel-tests", "1", "1.2")))
    elif method == "Click":
        connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "ActionInvoked", GLib.Variant("(us)", (args[0], "default")))
        invocation.return_value(None)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    xml, name, path = ((GTK_XML, "org.gtk.Notifications", "/org/gtk/Notifications") if KIND == "gtk"
                       else (FDO_XML, "org.freedesktop.Notifications", "/org/freedesktop/Notifications"))
    for interface in Gio.DBusNodeInfo.new_for_xml(xml).interfaces:
        bus.register_object(path, interface, on_call, None, None)

    def acquired(*_):
        record({"call": "ready", "name": name})

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
