#!/usr/bin/python3
# Prints, as JSON, the applications on the session's AT-SPI bus: for each,
# the process behind it and the name its accessible root gives.
#
# Output: {"applications": [{"pid": n, "name": ...}]}
# Needs python3-gi (Gio only); exits 2 with a message when the buses cannot
# be reached.
import json
import sys

from gi.repository import Gio, GLib

TIMEOUT_MS = 3000
ROOT = '/org/a11y/atspi/accessible/root'


def main():
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress',
                                    None, GLib.VariantType('(s)'), 0, TIMEOUT_MS, None).unpack()[0]
        bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        names = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                              'ListNames', None, None, 0, TIMEOUT_MS, None).unpack()[0]
    except GLib.Error as error:
        print(f'the accessibility bus cannot be reached: {error.message}', file=sys.stderr)
        return 2
    applications = []
    for name in names:
        if not name.startswith(':'):
            continue
        try:
            pid = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                                'GetConnectionUnixProcessID', GLib.Variant('(s)', (name,)), None, 0,
                                TIMEOUT_MS, None).unpack()[0]
            label = bus.call_sync(name, ROOT, 'org.freedesktop.DBus.Properties', 'Get',
                                  GLib.Variant('(ss)', ('org.a11y.atspi.Accessible', 'Name')), None, 0,
                                  TIMEOUT_MS, None).unpack()[0]
        except GLib.Error:
            continue  # not an application (the registry, this script)
        applications.append({'pid': pid, 'name': label})
    print(json.dumps({'applications': applications}))
    return 0


if __name__ == '__main__':
    sys.exit(main())
