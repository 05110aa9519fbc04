#include "platform/gtk/SoftwareRendering.h"

#include "glib/GlibPtr.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

#include <cstring>

namespace marovel::gtk {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = g_getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

RenderingFacts probeRenderingFactsBeforeDisplay() {
    RenderingFacts facts;
    facts.gskRenderer = env("GSK_RENDERER");
    facts.libglAlwaysSoftware = env("LIBGL_ALWAYS_SOFTWARE");
    facts.galliumDriver = env("GALLIUM_DRIVER");

    if (GDir* dir = g_dir_open("/dev/dri", 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            if (!g_str_has_prefix(name, "renderD")) continue;
            GCharPtr link(g_strdup_printf("/sys/class/drm/%s/device/driver", name));
            GCharPtr target(g_file_read_link(link.get(), nullptr));
            GCharPtr driver(target ? g_path_get_basename(target.get()) : g_strdup(""));
            facts.renderNodeDrivers.emplace_back(driver.get());
        }
        g_dir_close(dir);
    }
    return facts;
}

RenderingFacts probeRenderingFacts() {
    RenderingFacts facts = probeRenderingFactsBeforeDisplay();
    GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    if (display && GDK_IS_X11_DISPLAY(display)) {
        facts.display = RenderingFacts::Display::X11;
        Display* x = gdk_x11_display_get_xdisplay(display);
        int opcode = 0, event = 0, error = 0;
        // NVIDIA's own GLX offers neither DRI extension but is hardware.
        facts.x11DirectRendering = XQueryExtension(x, "DRI3", &opcode, &event, &error) ||
                                   XQueryExtension(x, "DRI2", &opcode, &event, &error) ||
                                   XQueryExtension(x, "NV-GLX", &opcode, &event, &error);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) facts.display = RenderingFacts::Display::Wayland;
#endif
    return facts;
}

void applyGtkGlChoice(const RendererChoice& choice) {
    if (choice.gtkGl) return;
    // Added to what the user asked GDK for, which stays as it was.
    const char* asked = g_getenv("GDK_DEBUG");
    GCharPtr debug(asked && *asked ? g_strconcat(asked, ",gl-disable", nullptr) : g_strdup("gl-disable"));
    g_setenv("GDK_DEBUG", debug.get(), TRUE);
}

namespace {

constexpr const char* eglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";

}  // namespace

GlFreeFirstView::GlFreeFirstView() : hidEgl_(!g_getenv(eglVendorFiles)) {
    // A file that cannot exist: libglvnd then offers no EGL driver at all.
    if (hidEgl_) g_setenv(eglVendorFiles, "/nonexistent/marovel-no-egl-vendor.json", TRUE);
}

GlFreeFirstView::~GlFreeFirstView() {
    // Unsetting only moves entries within the environment, never frees it,
    // so GLib's threads, running by now, can read it meanwhile.
    if (hidEgl_) g_unsetenv(eglVendorFiles);
}

namespace {

// WebKit warns once per process, when its first view is made, that GTK has
// no GL and it will not composite: on purpose here, so not worth a line on
// every start.
constexpr const char* noGtkGlWarning = "Disabled hardware acceleration because GTK failed to initialize GL";

void dropNoGtkGlWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message && g_str_has_prefix(message, noGtkGlWarning)) return;
    g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

QuietNoGtkGlWarning::QuietNoGtkGlWarning(bool active)
    : handler_(active ? g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, dropNoGtkGlWarning, nullptr) : 0) {}

QuietNoGtkGlWarning::~QuietNoGtkGlWarning() {
    if (handler_) g_log_remove_handler(nullptr, handler_);
}

void applyRendererChoice(const RendererChoice& choice) {
    if (choice.gskRenderer) g_setenv("GSK_RENDERER", choice.gskRenderer->c_str(), TRUE);
}

void applyWebRendering(WebKitWebView* view, const RendererChoice& choice) {
    if (choice.webHardwareAcceleration) return;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace marovel::gtk
