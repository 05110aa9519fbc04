#pragma once

#include "rendering/RendererChoice.h"

#include <webkit/webkit.h>

namespace marovel::gtk {

// The facts chooseRenderer needs, from the environment, /dev/dri and
// /sys/class/drm, and one query of the X server's extensions. Call after
// GTK has opened its display and before the first window is realized.
RenderingFacts probeRenderingFacts();

// Sets GSK_RENDERER to the choice's renderer, when it names one.
void applyRendererChoice(const RendererChoice& choice);

// Applies the choice's compositing policy to a new web view's settings.
void applyWebRendering(WebKitWebView* view, const RendererChoice& choice);

}  // namespace marovel::gtk
