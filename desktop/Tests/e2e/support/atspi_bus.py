# The session's AT-SPI bus, shared by the accessibility readers here
# (page-text.py, app-names.py). Needs python3-gi (Gio only).
from gi.repository import Gio, GLib

TIMEOUT_MS = 3000


def connect():
    """The AT-SPI bus and the names on it; raises GLib.Error when unreachable."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress',
                                None, GLib.VariantType('(s)'), 0, TIMEOUT_MS, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    names = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                          'ListNames', None, None, 0, TIMEOUT_MS, None).unpack()[0]
    return bus, names
