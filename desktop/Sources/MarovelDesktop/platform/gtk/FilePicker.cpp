#include "platform/gtk/FilePicker.h"

#include "glib/GlibPtr.h"
#include "platform/gtk/Signals.h"

#include <gtk/gtk.h>

namespace marovel::gtk {
namespace {

using Done = std::function<void(std::optional<std::vector<std::string>>)>;

// Lives as long as the chooser's response handler. A chooser that goes away
// without a response still answers, as a cancel.
struct PendingChoice {
    Done done;
    ~PendingChoice() {
        if (done) done(std::nullopt);
    }
};

// The chosen files' local paths in the chooser's order; a file input takes
// nothing else, so files without one are left out.
std::optional<std::vector<std::string>> chosenPaths(GtkFileChooser* chooser) {
    auto files = GRef<GListModel>::adopt(gtk_file_chooser_get_files(chooser));
    std::vector<std::string> paths;
    const guint count = files ? g_list_model_get_n_items(files.get()) : 0;
    for (guint i = 0; i < count; ++i) {
        auto file = GRef<GFile>::adopt(G_FILE(g_list_model_get_item(files.get(), i)));
        GCharPtr path(g_file_get_path(file.get()));
        if (path) paths.emplace_back(path.get());
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

void respond(PendingChoice* pending, GtkNativeDialog* dialog, int response) {
    Done done = std::move(pending->done);
    pending->done = nullptr;
    std::optional<std::vector<std::string>> paths;
    if (response == GTK_RESPONSE_ACCEPT) paths = chosenPaths(GTK_FILE_CHOOSER(dialog));
    // Our reference, taken at creation, goes once the response is over; not
    // inside it, where the chooser is still tearing its window down.
    // The idle source's destroy-notify drops it, also should the source never run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, dialog,
        g_object_unref);
    if (done) done(std::move(paths));
}

void showChooser(GtkWindow* parent, bool allowsMultiple, const std::string& title, Done done) {
    // Default button labels. Kept alive by the reference this
    // call returns until its response. Transient for the window but not
    // modal to it: the page keeps running while the chooser is open.
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), FALSE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), allowsMultiple);
    auto pending = std::make_shared<PendingChoice>();
    pending->done = std::move(done);
    marovel::gtk::connect<marovel::gtk::signals::NativeDialogResponse>(
        GTK_NATIVE_DIALOG(chooser),
        [pending](GtkNativeDialog* dialog, int response) { respond(pending.get(), dialog, response); });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void FilePicker::chooseFiles(bool allowsMultiple, const std::string& title, Done done) {
    showChooser(parent_ ? parent_() : nullptr, allowsMultiple, title, std::move(done));
}

}  // namespace marovel::gtk
