#!/usr/bin/python3
# Prints, as JSON, what the web pages of the running Marovel window say, read
# from their accessibility trees on the session's AT-SPI bus. WebKit's web
# processes publish their own trees there; each document carries its address
# and title, and its headings and paragraphs carry the page's text.
#
# Output: {"documents": [{"bus": ..., "uri": ..., "title": ..., "showing": bool,
#          "headings": [{"level": n, "text": ...}], "paragraphs": [...],
#          "links": [...]}]}
# Needs python3-gi (Gio only). Exits 0 with an empty list when no page is
# published yet; exits 2 with a message when the buses cannot be reached.
import json
import re
import sys

from gi.repository import GLib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import atspi_bus  # noqa: E402
from atspi_bus import TIMEOUT_MS

STATE_SHOWING = 25
MAX_NODES = 4000


def main():
    try:
        bus, names = atspi_bus.connect()
    except GLib.Error as error:
        print(f'the accessibility bus cannot be reached: {error.message}', file=sys.stderr)
        return 2

    def call(name, path, interface, method, args=None):
        return bus.call_sync(name, path, interface, method, args, None, 0, TIMEOUT_MS, None).unpack()

    def prop(name, path, interface, key):
        return call(name, path, 'org.freedesktop.DBus.Properties', 'Get',
                    GLib.Variant('(ss)', (interface, key)))[0]

    def text_of(name, path, interfaces):
        if 'org.a11y.atspi.Text' not in interfaces:
            return ''
        count = prop(name, path, 'org.a11y.atspi.Text', 'CharacterCount')
        return call(name, path, 'org.a11y.atspi.Text', 'GetText', GLib.Variant('(ii)', (0, count)))[0]

    documents = []

    def walk(name, path, document, budget, found):
        if budget[0] <= 0:
            return
        budget[0] -= 1
        interfaces = call(name, path, 'org.a11y.atspi.Accessible', 'GetInterfaces')[0]
        attributes = call(name, path, 'org.a11y.atspi.Accessible', 'GetAttributes')[0]
        if 'org.a11y.atspi.Document' in interfaces:
            info = call(name, path, 'org.a11y.atspi.Document', 'GetAttributes')[0]
            states = call(name, path, 'org.a11y.atspi.Accessible', 'GetState')[0]
            document = {
                'bus': name,
                'uri': info.get('URI', ''),
                'title': info.get('Title', ''),
                'showing': bool(states[0] & (1 << STATE_SHOWING)),
                'headings': [],
                'paragraphs': [],
                'links': [],
            }
            found.append(document)
        elif document is not None:
            role = attributes.get('computed-role', '')
            if role == 'heading':
                document['headings'].append({'level': int(attributes.get('level', '0')),
                                             'text': text_of(name, path, interfaces)})
                return
            if role == 'paragraph':
                document['paragraphs'].append(text_of(name, path, interfaces))
                return
            if role == 'link':
                document['links'].append(text_of(name, path, interfaces))
                return
        for child_name, child_path in call(name, path, 'org.a11y.atspi.Accessible', 'GetChildren')[0]:
            walk(child_name, child_path, document, budget, found)

    for name in names:
        if '.WebProcess-' not in name:
            continue
        found = []
        try:
            xml = call(name, '/org/a11y/webkit/accessible', 'org.freedesktop.DBus.Introspectable',
                       'Introspect')[0]
            for node in re.findall(r'<node name="([^"]+)"', xml):
                walk(name, '/org/a11y/webkit/accessible/' + node, None, [MAX_NODES], found)
            documents.extend(found)
        except GLib.Error:
            # A web process that went away while being read publishes nothing.
            continue

    json.dump({'documents': documents}, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == '__main__':
    sys.exit(main())
