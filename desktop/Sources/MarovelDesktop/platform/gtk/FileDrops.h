#pragma once

#include "glib/GlibPtr.h"
#include "platform/gtk/Signals.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

// Local files dragged onto the service's pages reach them as Files.
//
// A layer over two WebKitGTK 2.50 defects. The page never sees the files of
// a drop (`dataTransfer.files` is empty: DataTransfer::allowsFileAccess() is
// false on every port but Apple's, webkit.org/b/271957), although WebKit's
// own drop target reads them; and WebKit finishes a drop with every action
// the page allowed, which GDK refuses when the source offers several (a
// Gdk-CRITICAL, and the source never hears that its drag ended).
//
// So a drop target of our own takes such drags before WebKit's, in the
// capture phase: it reads the file list, hands the paths to the page
// through WebKit's file-chooser path (path-backed Files, nothing copied),
// gives the element under the pointer dragenter, dragover, dragleave and
// drop with a DataTransfer that holds them (pagescripts/functions/file-drop.js), and finishes
// the drop with the one action it chose. WebKit's own target does not take
// part in these drags. Drags of anything else, and drags onto other pages,
// are left to WebKit as they are.
class FileDrops {
public:
    // Connects to the view's file-chooser requests, so it must come before
    // any other handler of them (the app's chooser).
    FileDrops(WebKitWebView* view, std::weak_ptr<MarovelApp> app);
    ~FileDrops();
    FileDrops(const FileDrops&) = delete;
    FileDrops& operator=(const FileDrops&) = delete;

private:
    struct Drag;
    struct Shared;
    GdkDragAction entered(double x, double y);
    void valueArrived();
    GdkDragAction moved(double x, double y);
    void left();
    bool dropped(const GValue* value, double x, double y);
    bool answerFileChooser(WebKitFileChooserRequest* request);

    std::optional<std::vector<std::string>> localFiles(const GValue* value) const;
    void begin(std::vector<std::string> paths);
    void endDrag();
    void callPage(const char* step, double x, double y);
    void keepWebKitOut(bool out);

    WebKitWebView* view_;  // owns the target below, and outlives this object
    std::weak_ptr<MarovelApp> app_;
    GRef<GtkDropTarget> target_;
    // WebKit's own drop target on the view and its handler of "accept".
    GRef<GtkDropTargetAsync> webkitTarget_;
    gulong webkitAccept_ = 0;
    bool webkitKeptOut_ = false;
    // The drag on now, shared with the page calls that report on it.
    std::shared_ptr<Drag> drag_;
    // What outlives a drag: the paths our own file input is to get.
    std::shared_ptr<Shared> shared_;
    std::vector<ScopedConnection> connections_;
};

}  // namespace marovel::gtk
