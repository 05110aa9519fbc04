#include "rendering/RendererChoice.h"

#include <algorithm>

namespace marovel {

namespace {

bool truthy(const std::optional<std::string>& value) {
    return value && !value->empty() && *value != "0" && *value != "false";
}

bool softwareGallium(const std::optional<std::string>& driver) {
    return driver && (*driver == "llvmpipe" || *driver == "softpipe" || *driver == "swr");
}

// Kernel drivers of render nodes that rasterize on the CPU.
bool softwareNode(const std::string& driver) { return driver == "vgem" || driver == "vkms"; }

// Why GL would run in software here, or nothing when a GPU renders.
const char* softwareGlReason(const RenderingFacts& facts) {
    if (truthy(facts.libglAlwaysSoftware)) return "LIBGL_ALWAYS_SOFTWARE is set";
    if (softwareGallium(facts.galliumDriver)) return "GALLIUM_DRIVER names a software rasterizer";
    if (std::all_of(facts.renderNodeDrivers.begin(), facts.renderNodeDrivers.end(), softwareNode))
        return "no GPU render node";
    if (facts.display == RenderingFacts::Display::X11 && !facts.x11DirectRendering)
        return "the X server offers no direct rendering";
    return nullptr;
}

}  // namespace

RendererChoice chooseRenderer(const RenderingFacts& facts) {
    const char* software = softwareGlReason(facts);
    RendererChoice choice;
    choice.webHardwareAcceleration = software == nullptr;
    if (facts.gskRenderer && !facts.gskRenderer->empty()) {
        choice.reason = "GSK_RENDERER is set";
        // The user's cairo needs no GL either; any other renderer does.
        choice.gtkGl = !(software && *facts.gskRenderer == "cairo");
    } else if (software) {
        choice.gskRenderer = "cairo";
        choice.gtkGl = false;
        choice.reason = software;
    } else {
        choice.reason = "a GPU renders";
    }
    return choice;
}

}  // namespace marovel
