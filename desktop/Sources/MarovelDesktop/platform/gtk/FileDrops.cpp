#include "platform/gtk/FileDrops.h"

#include "pagescripts/PageScriptSources.h"
#include "platform/gtk/DropFinish.h"
#include "shell/MarovelApp.h"
#include "webpolicy/FileDropPolicy.h"

#include <string_view>

namespace marovel::gtk {

struct FileDrops::Drag {
    bool begun = false;  // the page was asked for its side of it
    bool takes = true;   // the page's last answer (none yet: taken)
    double x = 0, y = 0;
};

struct FileDrops::Shared {
    // Set while the page's begin step runs: the next file-chooser request
    // is our own input's, and gets these.
    std::optional<std::vector<std::string>> handoff;
    unsigned begins = 0;  // which begin step set it
};

namespace {

// The script world the page's side of a drop (pagescripts/functions/file-drop.js)
// runs in: the page cannot see or change it.
constexpr const char* fileDropWorld = "marovel-file-drop";

constexpr auto fileDropGdkAction = GdkDragAction(fileDropAction);

// What GTK's own "accept" would answer (the actions and formats agree).
bool acceptsByDefault(GtkDropTargetAsync* target, GdkDrop* drop) {
    if ((gdk_drop_get_actions(drop) & gtk_drop_target_async_get_actions(target)) == 0) return false;
    GdkContentFormats* formats = gtk_drop_target_async_get_formats(target);
    return !formats || gdk_content_formats_match(formats, gdk_drop_get_formats(drop));
}

// The formats a drop offers: its mime types and the names of the value
// types a drag from this process carries.
std::vector<std::string> formatsOf(GdkDrop* drop) {
    std::vector<std::string> names;
    if (!drop) return names;
    GdkContentFormats* formats = gdk_drop_get_formats(drop);
    gsize count = 0;
    const char* const* mimeTypes = gdk_content_formats_get_mime_types(formats, &count);
    for (gsize i = 0; i < count; ++i) names.emplace_back(mimeTypes[i]);
    const GType* types = gdk_content_formats_get_gtypes(formats, &count);
    for (gsize i = 0; i < count; ++i) names.emplace_back(g_type_name(types[i]));
    return names;
}

GtkDropTargetAsync* webkitDropTargetOf(WebKitWebView* view) {
    auto controllers = GRef<GListModel>::adopt(gtk_widget_observe_controllers(GTK_WIDGET(view)));
    const guint count = g_list_model_get_n_items(controllers.get());
    for (guint i = 0; i < count; ++i) {
        auto controller = GRef<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_DROP_TARGET_ASYNC(controller.get())) return GTK_DROP_TARGET_ASYNC(controller.get());
    }
    return nullptr;
}

}  // namespace

FileDrops::FileDrops(WebKitWebView* view, std::weak_ptr<MarovelApp> app)
    : view_(view), app_(std::move(app)), shared_(std::make_shared<Shared>()) {
    connections_.emplace_back(
        view, connect<signals::RunFileChooser>(view, [this](WebKitWebView*, WebKitFileChooserRequest* request) {
            return gboolean(answerFileChooser(request));
        }));

    // WebKit's own target is kept out of the drags taken here: while one is
    // on, its handler of "accept" is blocked and ours refuses in its place.
    // "accept" stops at its first handler, so ours runs only then.
    webkitTarget_ = GRef<GtkDropTargetAsync>::retain(webkitDropTargetOf(view));
    if (GtkDropTargetAsync* webkit = webkitTarget_.get()) {
        webkitAccept_ =
            g_signal_handler_find(webkit, G_SIGNAL_MATCH_ID, g_signal_lookup("accept", GTK_TYPE_DROP_TARGET_ASYNC), 0,
                                  nullptr, nullptr, nullptr);
        connections_.emplace_back(webkit,
                                  connect<signals::AsyncDropAccept>(webkit, [this](GtkDropTargetAsync* t, GdkDrop* d) {
                                      return gboolean(!webkitKeptOut_ && acceptsByDefault(t, d));
                                  }));
    }

    target_ = GRef<GtkDropTarget>::adopt(gtk_drop_target_new(GDK_TYPE_FILE_LIST, fileDropGdkAction));
    GtkDropTarget* target = target_.get();
    // The files are read while the pointer is still on its way, so the page
    // can show that it takes them; for local files that costs a list of names.
    gtk_drop_target_set_preload(target, TRUE);
    // Before WebKit's own target, which sits on the same view.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    connections_.emplace_back(target, connect<signals::DropEnter>(target, [this](GtkDropTarget*, double x, double y) {
                                  return entered(x, y);
                              }));
    connections_.emplace_back(
        target, connect<signals::DropValue>(target, [this](GtkDropTarget*, GParamSpec*) { valueArrived(); }));
    connections_.emplace_back(target, connect<signals::DropMotion>(
                                          target, [this](GtkDropTarget*, double x, double y) { return moved(x, y); }));
    connections_.emplace_back(target, connect<signals::DropLeave>(target, [this](GtkDropTarget*) { left(); }));
    connections_.emplace_back(
        target, connect<signals::Drop>(target, [this](GtkDropTarget*, const GValue* value, double x, double y) {
            return gboolean(dropped(value, x, y));
        }));
    // The drops WebKit keeps (links, other pages) need our gdk_drop_finish.
    g_debug("drops: WebKit's drops end with one action: %s", dropFinishTakesOneAction() ? "yes" : "no");
    // The view takes a reference of its own (add_controller adopts one).
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(g_object_ref(target)));
}

FileDrops::~FileDrops() {
    keepWebKitOut(false);
    connections_.clear();
    // Left on the view without its handlers, the target would swallow drops.
    auto* controller = GTK_EVENT_CONTROLLER(target_.get());
    if (GtkWidget* widget = gtk_event_controller_get_widget(controller))
        gtk_widget_remove_controller(widget, controller);
}

GdkDragAction FileDrops::entered(double x, double y) {
    const auto app = app_.lock();
    const char* uri = webkit_web_view_get_uri(view_);
    GdkDrop* drop = gtk_drop_target_get_current_drop(target_.get());
    if (!app || !app->takesFileDrops(uri ? std::optional<std::string>(uri) : std::nullopt, formatsOf(drop))) {
        // Not a page of the service, or a link from a browser: WebKit's
        // own handling, as ever.
        gtk_drop_target_reject(target_.get());
        return GdkDragAction(0);
    }
    drag_ = std::make_shared<Drag>();
    drag_->x = x;
    drag_->y = y;
    keepWebKitOut(true);
    // Preloaded already (a drag from this process): hand the files now.
    if (gtk_drop_target_get_value(target_.get())) valueArrived();
    return drag_ && drag_->takes ? fileDropGdkAction : GdkDragAction(0);
}

std::optional<std::vector<std::string>> FileDrops::localFiles(const GValue* value) const {
    if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return std::nullopt;
    auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
    std::vector<std::string> uris;
    if (list) {
        GSList* files = gdk_file_list_get_files(list);
        for (GSList* item = files; item; item = item->next) {
            GCharPtr uri(g_file_get_uri(G_FILE(item->data)));
            if (uri) uris.emplace_back(uri.get());
        }
        g_slist_free(files);
    }
    return localFilePaths(uris);
}

void FileDrops::valueArrived() {
    if (!drag_ || drag_->begun) return;
    const GValue* value = gtk_drop_target_get_value(target_.get());
    if (!value) return;  // cleared at the end of a drop
    auto paths = localFiles(value);
    if (!paths) {
        // Not all local files: nothing new for the page. WebKit has missed
        // this drag's start, so it sits this one out.
        endDrag();
        gtk_drop_target_reject(target_.get());
        return;
    }
    begin(std::move(*paths));
}

void FileDrops::begin(std::vector<std::string> paths) {
    drag_->begun = true;
    shared_->handoff = std::move(paths);
    ++shared_->begins;
    callPage("begin", drag_->x, drag_->y);
}

GdkDragAction FileDrops::moved(double x, double y) {
    if (!drag_) return GdkDragAction(0);
    drag_->x = x;
    drag_->y = y;
    if (drag_->begun) callPage("over", x, y);
    // The page's answer to an earlier dragover: its answer to this one is
    // still on its way.
    return drag_->takes ? fileDropGdkAction : GdkDragAction(0);
}

void FileDrops::left() {
    if (!drag_) return;
    if (drag_->begun) callPage("leave", drag_->x, drag_->y);
    endDrag();
}

bool FileDrops::dropped(const GValue* value, double x, double y) {
    if (!drag_) return false;
    drag_->x = x;
    drag_->y = y;
    if (!drag_->begun) {
        auto paths = localFiles(value);
        if (!paths) {
            endDrag();
            return false;
        }
        begin(std::move(*paths));
    }
    callPage("drop", x, y);
    const bool takes = drag_->takes;
    endDrag();
    // GTK finishes the drop with our one action, or with none when refused.
    return takes;
}

void FileDrops::endDrag() {
    drag_.reset();
    keepWebKitOut(false);
}

bool FileDrops::answerFileChooser(WebKitFileChooserRequest* request) {
    if (!shared_->handoff) return false;  // the page's own file input: the app's chooser
    auto paths = std::move(*shared_->handoff);
    shared_->handoff.reset();
    std::vector<const char*> list;
    list.reserve(paths.size() + 1);
    for (const auto& path : paths) list.push_back(path.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, list.data());
    return true;
}

void FileDrops::callPage(const char* step, double x, double y) {
    // The page's CSS pixels: the view's own, divided by its zoom.
    const double zoom = webkit_web_view_get_zoom_level(view_);
    const double scale = zoom > 0 ? zoom : 1;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "step", g_variant_new_string(step));
    g_variant_builder_add(&args, "{sv}", "x", g_variant_new_double(x / scale));
    g_variant_builder_add(&args, "{sv}", "y", g_variant_new_double(y / scale));
    auto arguments = GRef<GVariant>::sink(g_variant_builder_end(&args));

    struct Call {
        std::weak_ptr<Drag> drag;
        std::weak_ptr<Shared> shared;
        std::optional<unsigned> begin;  // for a begin step, which one
    };
    const bool begins = std::string_view(step) == "begin";
    auto* call = new Call{drag_, shared_, begins ? std::optional<unsigned>(shared_->begins) : std::nullopt};
    webkit_web_view_call_async_javascript_function(
        view_, pagescripts::fileDropFunction.data(), gssize(pagescripts::fileDropFunction.size()), arguments.get(),
        fileDropWorld, pagescripts::fileDropFunctionSource.data(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GErrorPtr error;
            auto value = GRef<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            // Unanswered by then (the page went away): no later request of
            // the page's own may get these files.
            if (auto shared = call->shared.lock(); shared && call->begin == shared->begins) shared->handoff.reset();
            auto drag = call->drag.lock();
            if (!drag) return;
            drag->takes = !error && value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
        },
        call);
}

void FileDrops::keepWebKitOut(bool out) {
    if (out == webkitKeptOut_) return;
    webkitKeptOut_ = out;
    if (!webkitAccept_ || !webkitTarget_) return;
    if (out)
        g_signal_handler_block(webkitTarget_.get(), webkitAccept_);
    else
        g_signal_handler_unblock(webkitTarget_.get(), webkitAccept_);
}

}  // namespace marovel::gtk
