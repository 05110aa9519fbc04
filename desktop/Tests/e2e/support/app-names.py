#!/usr/bin/python3
# Prints, as JSON, the applications on the session's AT-SPI bus: for each,
# the process behind it and the name its accessible root gives.
#
# Output: {"applications": [{"pid": n, "name": ...}]}
# Needs python3-gi (Gio only); exits 2 with a message when the buses cannot
# be reached.
import json
import sys

from gi.repository import GLib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import atspi_bus  # noqa: E402
from atspi_bus import TIMEOUT_MS

ROOT = '/org/a11y/atspi/accessible/root'


def main():
    try:
        bus, names = atspi_bus.connect()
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
