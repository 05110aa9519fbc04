// One way to connect a handler to a GObject signal: the signal's C
// signature is written once, here, and `connect` ties a closure to the
// connection (freed when the connection goes), checking at compile time
// that the closure takes what the signal gives and returns what it wants.
// Closures that reach the app hold it weakly (std::weak_ptr).
#pragma once

#include "pagescripts/PageScriptNames.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace marovel::gtk {

namespace signals {

// Each use declares an empty tag type that connect reads at compile time. The signature leaves out
// the trailing user data pointer, which SignalClosure adds. Nothing compares it with the real
// signal: GLib finds that by name at run time, so a wrong parameter list here compiles and is then
// called with the wrong arguments.
#define MAROVEL_SIGNAL(Name, text, ...)           \
    struct Name {                                 \
        static constexpr const char* name = text; \
        using Signature = __VA_ARGS__;            \
    }

// The part after "notify::" is a property name: the handler runs for that property's changes alone
// and reads the new value from the object, as the GParamSpec only describes the property.
MAROVEL_SIGNAL(AppRegistered, "notify::is-registered", void(GApplication*, GParamSpec*));
MAROVEL_SIGNAL(AppStartup, "startup", void(GApplication*));
// The returned int becomes the exit status of the invocation that sent the command line.
MAROVEL_SIGNAL(AppCommandLine, "command-line", int(GApplication*, GApplicationCommandLine*));
MAROVEL_SIGNAL(AppShutdown, "shutdown", void(GApplication*));
MAROVEL_SIGNAL(WidgetDestroy, "destroy", void(GtkWidget*));
// In the signals that return gboolean, TRUE means handled: the emission stops and the default
// behaviour does not follow.
MAROVEL_SIGNAL(DecidePolicy, "decide-policy",
               gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType));
// Returns the widget of the new view, or null when none is to be opened.
MAROVEL_SIGNAL(CreateView, "create", GtkWidget*(WebKitWebView*, WebKitNavigationAction*));
MAROVEL_SIGNAL(DownloadStarted, "download-started", void(WebKitNetworkSession*, WebKitDownload*));
MAROVEL_SIGNAL(DecideDestination, "decide-destination", gboolean(WebKitDownload*, const char*));
MAROVEL_SIGNAL(RunFileChooser, "run-file-chooser", gboolean(WebKitWebView*, WebKitFileChooserRequest*));
MAROVEL_SIGNAL(PermissionRequest, "permission-request", gboolean(WebKitWebView*, WebKitPermissionRequest*));
MAROVEL_SIGNAL(QueryPermissionState, "query-permission-state", gboolean(WebKitWebView*, WebKitPermissionStateQuery*));
MAROVEL_SIGNAL(LoadChanged, "load-changed", void(WebKitWebView*, WebKitLoadEvent));
MAROVEL_SIGNAL(LoadFailed, "load-failed", gboolean(WebKitWebView*, WebKitLoadEvent, const char*, GError*));
MAROVEL_SIGNAL(WebProcessTerminated, "web-process-terminated", void(WebKitWebView*, WebKitWebProcessTerminationReason));
MAROVEL_SIGNAL(WebProcessResponsive, "notify::is-web-process-responsive", void(WebKitWebView*, GParamSpec*));
MAROVEL_SIGNAL(ScriptDialog, "script-dialog", gboolean(WebKitWebView*, WebKitScriptDialog*));
MAROVEL_SIGNAL(Print, "print", gboolean(WebKitWebView*, WebKitPrintOperation*));
// Also emitted after "failed", so on its own it does not mean that the download succeeded.
MAROVEL_SIGNAL(DownloadFinished, "finished", void(WebKitDownload*));
MAROVEL_SIGNAL(DownloadFailed, "failed", void(WebKitDownload*, GError*));
MAROVEL_SIGNAL(NativeDialogResponse, "response", void(GtkNativeDialog*, int));
MAROVEL_SIGNAL(AutomationStarted, "automation-started", void(WebKitWebContext*, WebKitAutomationSession*));
MAROVEL_SIGNAL(CreateAutomationView, "create-web-view", WebKitWebView*(WebKitAutomationSession*));
MAROVEL_SIGNAL(ViewClose, "close", void(WebKitWebView*));
MAROVEL_SIGNAL(UserMessage, "user-message-received", gboolean(WebKitWebView*, WebKitUserMessage*));
MAROVEL_SIGNAL(ContextMenu, "context-menu", gboolean(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*));
MAROVEL_SIGNAL(Scroll, "scroll", gboolean(GtkEventControllerScroll*, double, double));
MAROVEL_SIGNAL(InputEvent, "event", gboolean(GtkEventControllerLegacy*, GdkEvent*));
MAROVEL_SIGNAL(GesturePressed, "pressed", void(GtkGestureClick*, int, double, double));
// The detail after "::" is the script message handler's name, joined on as a string literal, so
// the macro must expand to a literal. Messages to other handlers do not arrive here.
MAROVEL_SIGNAL(ThemeColorMessage, "script-message-received::" MAROVEL_HANDLERS_THEME_COLOR,
               void(WebKitUserContentManager*, JSCValue*));
MAROVEL_SIGNAL(SearchChanged, "search-changed", void(GtkSearchEntry*));
MAROVEL_SIGNAL(SearchActivate, "activate", void(GtkSearchEntry*));
MAROVEL_SIGNAL(SearchNext, "next-match", void(GtkSearchEntry*));
MAROVEL_SIGNAL(SearchPrevious, "previous-match", void(GtkSearchEntry*));
MAROVEL_SIGNAL(SearchModeChanged, "notify::search-mode-enabled", void(GtkSearchBar*, GParamSpec*));
MAROVEL_SIGNAL(FailedToFindText, "failed-to-find-text", void(WebKitFindController*));
MAROVEL_SIGNAL(CountedMatches, "counted-matches", void(WebKitFindController*, guint));
// The two guints are the key value and then the hardware key code; they are easy to swap, since
// their types are the same.
MAROVEL_SIGNAL(KeyPressed, "key-pressed", gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType));
MAROVEL_SIGNAL(NotificationMessage, "script-message-with-reply-received::" MAROVEL_HANDLERS_NOTIFICATIONS,
               gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*));
MAROVEL_SIGNAL(ActionActivate, "activate", void(GSimpleAction*, GVariant*));
// The returned action is what the drop would do at this point; 0 refuses it.
MAROVEL_SIGNAL(DropEnter, "enter", GdkDragAction(GtkDropTarget*, double, double));
MAROVEL_SIGNAL(DropMotion, "motion", GdkDragAction(GtkDropTarget*, double, double));
MAROVEL_SIGNAL(DropLeave, "leave", void(GtkDropTarget*));
MAROVEL_SIGNAL(Drop, "drop", gboolean(GtkDropTarget*, const GValue*, double, double));
MAROVEL_SIGNAL(DropValue, "notify::value", void(GtkDropTarget*, GParamSpec*));
MAROVEL_SIGNAL(AsyncDropAccept, "accept", gboolean(GtkDropTargetAsync*, GdkDrop*));

#undef MAROVEL_SIGNAL

}  // namespace signals

namespace detail {

// Declared only, so a signature that does not start with a pointer to the instance fails to
// compile instead of being connected wrongly.
template <typename Signature>
struct SignalClosure;

// Splits a signature into its result, instance and remaining arguments. For
// gboolean(WebKitDownload*, const char*), Instance is WebKitDownload and Args is const char*.
template <typename R, typename Instance, typename... Args>
struct SignalClosure<R(Instance*, Args...)> {
    using FirstArgument = Instance;
    std::function<R(Instance*, Args...)> handler;

    // The plain C function GLib calls: instance first, the signal's arguments next, the user data
    // last. That is the order of g_cclosure_new; a swapped closure would exchange the first and
    // the last.
    static R invoke(Instance* instance, Args... args, gpointer data) {
        return static_cast<SignalClosure*>(data)->handler(instance, args...);
    }
    // Runs when the closure's last reference goes, which frees the handler's captures. GLib holds
    // a reference during a call, so a handler may disconnect itself while it runs.
    static void destroy(gpointer data, GClosure*) { delete static_cast<SignalClosure*>(data); }
};

}  // namespace detail

// Connects `handler` to `Signal` on `instance`; returns the handler id.
// With `lifetime`, the connection also ends when that object is finalized
// (for a handler on a long-lived object that serves a shorter-lived one).
template <typename Signal, typename Instance, typename Handler>
gulong connect(Instance* instance, Handler&& handler, GObject* lifetime = nullptr) {
    using Closure = detail::SignalClosure<typename Signal::Signature>;
    // The types must match exactly, with no conversion to a base type: a WebKitWebView signal does
    // not accept a GtkWidget pointer, even one to a web view.
    static_assert(std::is_same_v<Instance, typename Closure::FirstArgument>,
                  "pass the instance as the type the signal's first parameter names "
                  "(cast with WEBKIT_WEB_VIEW(), G_APPLICATION() and the like)");
    // Follows std::function's rules: a bool result fits gboolean, a void signal accepts and drops
    // any result, and a handler returning void is refused where the signal wants a value.
    static_assert(std::is_constructible_v<std::function<typename Signal::Signature>, Handler>,
                  "the handler does not take what the signal gives, or returns the wrong type");
    // Owned by the closure from the next line on; destroy is what deletes it.
    auto* data = new Closure{std::function<typename Signal::Signature>(std::forward<Handler>(handler))};
    GClosure* closure = g_cclosure_new(G_CALLBACK(&Closure::invoke), data, &Closure::destroy);
    // The watch also holds a reference to lifetime while the handler runs, so that object cannot
    // be finalized in the middle of a call.
    if (lifetime) g_object_watch_closure(lifetime, closure);
    // The closure starts with a floating reference, which the connection takes over, so there is
    // none to release here. FALSE places the handler before the signal's default handler where
    // that one runs last.
    return g_signal_connect_closure(instance, Signal::name, closure, FALSE);
}

// A connection that ends with its owner: disconnected on destruction unless
// the instance has gone first (watched by a weak reference).
class ScopedConnection {
public:
    ScopedConnection() = default;
    // GObject records the address of instance_ to clear it when the object goes, so a
    // ScopedConnection cannot be moved by copying its bytes; take() sets up a new weak reference
    // instead.
    ScopedConnection(gpointer instance, gulong id) : id_(id) { g_weak_ref_init(&instance_, instance); }
    ScopedConnection(ScopedConnection&& o) noexcept { take(o); }
    ScopedConnection& operator=(ScopedConnection&& o) noexcept {
        // Without this test a move onto itself would disconnect the handler it is meant to keep.
        if (this != &o) {
            disconnect();
            take(o);
        }
        return *this;
    }
    ~ScopedConnection() { disconnect(); }

    // May be called more than once: the first call sets id_ to 0, and later ones, the destructor's
    // included, return at once.
    void disconnect() {
        if (!id_) return;
        // Gives a strong reference or null, so the instance cannot go between the test and the
        // disconnect. With null there is nothing to disconnect, as the handler went with the
        // instance.
        if (gpointer instance = g_weak_ref_get(&instance_)) {
            g_signal_handler_disconnect(instance, id_);
            g_object_unref(instance);
        }
        g_weak_ref_clear(&instance_);
        id_ = 0;
    }

private:
    // This object must hold no connection when it is called, or that one would be overwritten
    // without being disconnected. The move constructor starts empty, and the assignment
    // disconnects first.
    void take(ScopedConnection& o) {
        if (!o.id_) return;
        gpointer instance = g_weak_ref_get(&o.instance_);
        // The instance may be null here if it has already gone; the id still moves over, and
        // disconnect later finds nothing to do.
        g_weak_ref_init(&instance_, instance);
        if (instance) g_object_unref(instance);
        // The source is left with 0, so its destructor does nothing: after moving id 42, this
        // object holds 42 and is the only one to disconnect it.
        id_ = std::exchange(o.id_, 0);
        g_weak_ref_clear(&o.instance_);
    }

    GWeakRef instance_{};
    // GLib gives no handler the id 0, so 0 can stand for no connection. While it is not 0,
    // instance_ is an initialised weak reference that must be cleared.
    gulong id_ = 0;
};

}  // namespace marovel::gtk
