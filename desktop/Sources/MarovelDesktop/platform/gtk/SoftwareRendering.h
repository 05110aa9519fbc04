#pragma once

#include "rendering/RendererChoice.h"

#include <webkit/webkit.h>

namespace marovel::gtk {

// What is known before GTK opens its display: the environment and the
// render nodes (the display stays Other).
RenderingFacts probeRenderingFactsBeforeDisplay();

// Before GTK opens its display: tells GDK not to set GL up when the choice
// needs none (GDK_DEBUG gains gl-disable).
void applyGtkGlChoice(const RendererChoice& choice);

// Where GTK's GL is off, WebKit still sets up an EGL display of its own in
// the window's process when its first view is made (Mesa's software driver
// and LLVM: about 70 ms of the start and 20 MiB), which a view that does not
// composite never uses. While this lives, EGL finds no driver (libglvnd is
// pointed at no vendor file); a vendor file the user named is left alone.
// Make it before GLib starts its threads, and end it once the first view is
// made, before any web process starts: web processes keep their EGL (WebGL).
class GlFreeFirstView {
public:
    GlFreeFirstView();
    ~GlFreeFirstView();
    GlFreeFirstView(const GlFreeFirstView&) = delete;
    GlFreeFirstView& operator=(const GlFreeFirstView&) = delete;

private:
    bool hidEgl_ = false;
};

// While it lives, and when `active`, WebKit's warning that GTK has no GL is
// dropped; other warnings pass as before.
class QuietNoGtkGlWarning {
public:
    explicit QuietNoGtkGlWarning(bool active);
    ~QuietNoGtkGlWarning();
    QuietNoGtkGlWarning(const QuietNoGtkGlWarning&) = delete;
    QuietNoGtkGlWarning& operator=(const QuietNoGtkGlWarning&) = delete;

private:
    guint handler_;
};

// The facts chooseRenderer needs, from the environment, /dev/dri and
// /sys/class/drm, and one query of the X server's extensions. Call after
// GTK has opened its display and before the first window is realized.
RenderingFacts probeRenderingFacts();

// Sets GSK_RENDERER to the choice's renderer, when it names one.
void applyRendererChoice(const RendererChoice& choice);

// Applies the choice's compositing policy to a new web view's settings.
void applyWebRendering(WebKitWebView* view, const RendererChoice& choice);

}  // namespace marovel::gtk
