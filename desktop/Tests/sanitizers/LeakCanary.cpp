// Leaks on purpose, the ways our code could: plain new, a GLib string, a
// GObject, a GIO object and a floating GVariant. The sanitizer run builds it with
// the same flags and suppressions as the test tiers and expects every one
// of these leaks to be reported, so a suppression that grows too wide (and
// would hide our own leaks) fails the run.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace {
// Kept out of the optimiser's reach; the pointers are dropped below.
void* volatile sink;
}  // namespace

int main() {
    gtk_init();
    sink = new int[16];                                        // canary: new
    sink = g_strdup("canary");                                 // canary: g_strdup
    sink = g_object_new(G_TYPE_OBJECT, nullptr);               // canary: g_object_new
    sink = g_file_new_for_path("/tmp/canary");                 // canary: GFile
    sink = g_variant_new_string("canary");                     // canary: GVariant
    sink = nullptr;
    std::puts("leak canary: five leaks planted");
    return 0;
}
