// Which renderer GTK should draw the window with, from plain facts about
// the environment and the machine's GPU, gathered by the platform layer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace marovel {

struct RenderingFacts {
    std::optional<std::string> gskRenderer;        // GSK_RENDERER as the user set it
    std::optional<std::string> libglAlwaysSoftware;  // LIBGL_ALWAYS_SOFTWARE
    std::optional<std::string> galliumDriver;      // GALLIUM_DRIVER
    // The kernel drivers behind /dev/dri/renderD* (empty: no render node).
    std::vector<std::string> renderNodeDrivers;
    enum class Display { X11, Wayland, Other };
    Display display = Display::Other;
    // X11 only: whether the X server offers GPU rendering to its clients
    // (DRI3, DRI2 or NVIDIA's GLX); without it Mesa draws GLX in software
    // (Xvfb, Xvnc, Xephyr).
    bool x11DirectRendering = false;
};

struct RendererChoice {
    // The GSK_RENDERER value to set, or nothing to leave GTK's own choice.
    std::optional<std::string> gskRenderer;
    // Whether WebKit's pages may composite with GL. On a software
    // rasterizer that costs the web process about 90 MiB and gains no time.
    bool webHardwareAcceleration = true;
    // Whether GTK may skip setting up GL altogether (GDK_DEBUG=gl-disable):
    // the window draws with cairo either way, and on a software rasterizer
    // that set-up is most of GTK's start (about 120 ms of 170).
    bool gtkGl = true;
    // Why, for a log line.
    std::string reason;
};

// GTK's GL renderer on a software rasterizer costs start-up time (its
// set-up and, on a fresh cache, shader compilation) and private memory;
// the cairo renderer costs neither. Hardware GL is left alone, and so is
// a renderer the user picked (WebKit's compositing still follows the facts).
// Asked twice: before GTK opens its display, with `display` Other (what the
// environment and /dev/dri tell, enough to skip GTK's GL), and once it has.
RendererChoice chooseRenderer(const RenderingFacts& facts);

}  // namespace marovel
