// A web process extension, a library of its own that WebKit loads into each
// of the app's web processes: the media controls (MPRIS) WebKitGTK 2.50
// publishes for a page's media session name the app and can raise its window.
//
// WebKit's MPRIS root object (MediaSessionGLib) always answers DesktopEntry
// "", CanRaise false and an error to Raise, with no setting to change them,
// so the desktop shows no icon and cannot bring the window forward. WebKit
// makes that object on a D-Bus connection of its own, so a message filter
// on every connection this process opens answers the root object's
// properties and Raise in WebKit's place; everything else (the Player
// interface, the track, the playback state) stays WebKit's. Raise is handed
// to the window's view as the user message "marovel.media-controls.raise".
// What the properties say comes from the app, as the initialization data
// (ss): the Identity and the DesktopEntry.
#include <webkit/webkit-web-process-extension.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* raiseMessage = "marovel.media-controls.raise";

// Set once before any connection is made; live as long as the process.
std::string identity;
std::string desktopEntry;
WebKitWebPage* page = nullptr;  // the newest page of this process (weak)
gboolean (*gdbusInit)(GInitable*, GCancellable*, GError**) = nullptr;

bool is(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The root properties answered here; null for those WebKit answers as it should.
GVariant* rootProperty(const char* name) {
    if (is(name, "Identity")) return g_variant_new_string(identity.c_str());
    if (is(name, "DesktopEntry")) return g_variant_new_string(desktopEntry.c_str());
    if (is(name, "CanRaise")) return g_variant_new_boolean(TRUE);
    return nullptr;
}

GVariant* allRootProperties() {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&all, "{sv}", "CanQuit", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&all, "{sv}", "CanRaise", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&all, "{sv}", "HasTrackList", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&all, "{sv}", "Identity", g_variant_new_string(identity.c_str()));
    g_variant_builder_add(&all, "{sv}", "DesktopEntry", g_variant_new_string(desktopEntry.c_str()));
    g_variant_builder_add(&all, "{sv}", "SupportedUriSchemes", g_variant_new_strv(nullptr, 0));
    g_variant_builder_add(&all, "{sv}", "SupportedMimeTypes", g_variant_new_strv(nullptr, 0));
    return g_variant_new("(a{sv})", &all);
}

// On the web process's main thread, where pages live.
gboolean raiseWindow(gpointer) {
    if (page)
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(raiseMessage, nullptr), nullptr,
                                             nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// On the connection's worker thread; takes `message` and returns it for
// GDBus to dispatch, or null once it has answered it here.
GDBusMessage* answerRoot(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        !is(g_dbus_message_get_path(message), objectPath))
        return message;
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    GVariant* body = g_dbus_message_get_body(message);
    GVariant* answer = nullptr;
    bool raise = false;
    if (is(interface, propertiesInterface) && is(member, "Get") && body &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
        const char* asked = nullptr;
        const char* name = nullptr;
        g_variant_get(body, "(&s&s)", &asked, &name);
        if (GVariant* value = is(asked, rootInterface) ? rootProperty(name) : nullptr)
            answer = g_variant_new("(v)", value);
    } else if (is(interface, propertiesInterface) && is(member, "GetAll") && body &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
        const char* asked = nullptr;
        g_variant_get(body, "(&s)", &asked);
        if (is(asked, rootInterface)) answer = allRootProperties();
    } else if (is(interface, rootInterface) && is(member, "Raise")) {
        raise = true;
    }
    if (!answer && !raise) return message;
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    if (answer) g_dbus_message_set_body(reply, answer);
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    if (raise) g_main_context_invoke(nullptr, raiseWindow, nullptr);
    return nullptr;
}

// GDBusConnection's own initialization, then the filter, once per connection.
gboolean initThenFilter(GInitable* initable, GCancellable* cancellable, GError** error) {
    if (!gdbusInit(initable, cancellable, error)) return FALSE;
    if (!g_object_get_data(G_OBJECT(initable), "marovel-media-controls")) {
        g_object_set_data(G_OBJECT(initable), "marovel-media-controls", GINT_TO_POINTER(1));
        g_dbus_connection_add_filter(G_DBUS_CONNECTION(initable), answerRoot, nullptr, nullptr);
    }
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
    auto* names = const_cast<GVariant*>(data);
    if (!names || !g_variant_is_of_type(names, G_VARIANT_TYPE("(ss)"))) return;
    const char* id = nullptr;
    const char* entry = nullptr;
    g_variant_get(names, "(&s&s)", &id, &entry);
    identity = id;
    desktopEntry = entry;
    g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebProcessExtension*, WebKitWebPage* created) {
        if (page) g_object_remove_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&page));
        page = created;
        g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&page));
    }), nullptr);
    // Every connection made from now on, WebKit's media sessions' among
    // them, gets the filter as it is initialized: GDBus has no hook of its
    // own for connections others open.
    auto* type = static_cast<GObjectClass*>(g_type_class_ref(G_TYPE_DBUS_CONNECTION));
    auto* initable = static_cast<GInitableIface*>(g_type_interface_peek(type, G_TYPE_INITABLE));
    if (!initable || gdbusInit) return;
    gdbusInit = initable->init;
    initable->init = initThenFilter;
}
