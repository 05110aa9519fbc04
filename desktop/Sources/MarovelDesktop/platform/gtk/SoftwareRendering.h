#pragma once

#include "rendering/RendererChoice.h"

namespace marovel::gtk {

// The facts chooseRenderer needs, from the environment, /dev/dri and
// /sys/class/drm, and one query of the X server's extensions. Call after
// GTK has opened its display and before the first window is realized.
RenderingFacts probeRenderingFacts();

// Sets GSK_RENDERER=cairo where GTK's GL would run on a software
// rasterizer; returns the choice made.
RendererChoice applyRendererChoice();

}  // namespace marovel::gtk
