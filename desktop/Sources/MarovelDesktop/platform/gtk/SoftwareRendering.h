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

// While it lives, WebKit's warning that GTK has no GL is dropped when the
// choice turned GTK's GL off; other warnings pass as before.
class QuietNoGtkGlWarning {
public:
    explicit QuietNoGtkGlWarning(const RendererChoice& choice);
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
