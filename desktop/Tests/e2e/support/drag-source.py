#!/usr/bin/python3
# A GTK 4 drag source for the e2e tests: a small window titled "Drag source"
# whose label starts a drag when the pointer drags it (xdotool), offering
# copy, move and link, as file managers do.
#
#   drag-source.py files URI...   a file list (GdkFileList: text/uri-list
#                                 and GTK's own formats)
#   drag-source.py link URL       a link as a web browser offers one
#                                 (text/x-moz-url, text/uri-list, text/html)
#
# Prints one JSON object a line: {"ready": true} once its window is mapped,
# then at the end of each drag {"dragEnd": ACTION, "cancel": REASON}: the
# GdkDragAction it ended with (0 none, 1 copy, 2 move, 4 link) and, when the
# drop went nowhere, the GdkDragCancelReason (else null). Needs python3-gi
# with GTK 4.
import json
import sys

import gi

gi.require_version('Gdk', '4.0')
gi.require_version('Gtk', '4.0')
from gi.repository import Gdk, Gio, GLib, GObject, Gtk  # noqa: E402


def say(**message):
    print(json.dumps(message), flush=True)


def files_content(uris):
    files = [Gio.File.new_for_uri(uri) for uri in uris]
    return Gdk.ContentProvider.new_for_value(GObject.Value(Gdk.FileList, Gdk.FileList.new_from_list(files)))


def link_content(url):
    def offer(mime, text):
        return Gdk.ContentProvider.new_for_bytes(mime, GLib.Bytes.new(text.encode('utf-8')))
    return Gdk.ContentProvider.new_union([
        offer('text/x-moz-url', f'{url}\n{url}'),
        offer('text/uri-list', f'{url}\r\n'),
        offer('text/html', f'<a href="{url}">{url}</a>'),
    ])


def main():
    kind, items = sys.argv[1], sys.argv[2:]
    content = files_content(items) if kind == 'files' else link_content(items[0])
    app = Gtk.Application(application_id='app.marovel.Tests.DragSource',
                          flags=Gio.ApplicationFlags.NON_UNIQUE)

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title='Drag source')
        window.set_default_size(160, 120)
        label = Gtk.Label(label='drag me')
        window.set_child(label)
        source = Gtk.DragSource(actions=Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK)
        source.connect('prepare', lambda *_: content)
        cancelled = {}

        def cancel(_source, drag, reason):
            cancelled[drag] = int(reason)
            return False

        def end(_source, drag, _delete):
            say(dragEnd=int(drag.get_selected_action()), cancel=cancelled.pop(drag, None))

        source.connect('drag-cancel', cancel)
        source.connect('drag-end', end)
        label.add_controller(source)
        window.connect('map', lambda *_: say(ready=True))
        window.present()

    app.connect('activate', activate)
    app.run([sys.argv[0]])


if __name__ == '__main__':
    main()
