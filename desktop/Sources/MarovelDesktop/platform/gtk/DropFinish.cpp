// WebKitGTK 2.50 finishes a drop it handled itself with every action the
// page allowed: its GTK 4 drop target calls gdk_drop_finish with a mask
// (copy, move and link when the source offers them all, as file managers
// and browsers do). GDK takes exactly one action; given several it refuses
// with a Gdk-CRITICAL and leaves the drop unfinished, so the source never
// hears that its drag ended (no drag-end, the drag icon stays).
//
// The app's executable exports this definition of gdk_drop_finish (see its
// link options), so the dynamic linker binds WebKit's call to it; it passes
// GDK the one action a GTK drop target would choose from the mask, and
// everything else unchanged. GTK's own calls stay inside GTK. Drops our
// own target takes (FileDrops) are finished with one action anyway.
#include "platform/gtk/DropFinish.h"

#include "webpolicy/FileDropPolicy.h"

#include <gdk/gdk.h>

#include <dlfcn.h>

#include <initializer_list>

namespace {

using DropFinish = void (*)(GdkDrop*, GdkDragAction);

DropFinish gdkOwnDropFinish() {
    static const auto real = reinterpret_cast<DropFinish>(dlsym(RTLD_NEXT, "gdk_drop_finish"));
    return real;
}

static_assert(GDK_ACTION_COPY == marovel::dropaction::copy && GDK_ACTION_MOVE == marovel::dropaction::move &&
              GDK_ACTION_LINK == marovel::dropaction::link && GDK_ACTION_ASK == marovel::dropaction::ask);

GdkDragAction oneActionOf(GdkDragAction actions) {
    return GdkDragAction(marovel::oneDropAction(static_cast<unsigned>(actions)));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void gdk_drop_finish(GdkDrop* self, GdkDragAction action) {
    if (DropFinish real = gdkOwnDropFinish()) real(self, oneActionOf(action));
}

namespace marovel::gtk {

bool dropFinishTakesOneAction() {
    return reinterpret_cast<void*>(dlsym(RTLD_DEFAULT, "gdk_drop_finish")) ==
           reinterpret_cast<void*>(&::gdk_drop_finish);
}

}  // namespace marovel::gtk
