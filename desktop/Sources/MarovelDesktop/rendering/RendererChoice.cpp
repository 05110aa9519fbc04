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

}  // namespace

RendererChoice chooseRenderer(const RenderingFacts& facts) {
    if (facts.gskRenderer && !facts.gskRenderer->empty())
        return {std::nullopt, "GSK_RENDERER is set"};
    const RendererChoice cairo{std::string("cairo"), ""};
    auto because = [&](const char* reason) {
        RendererChoice c = cairo;
        c.reason = reason;
        return c;
    };
    if (truthy(facts.libglAlwaysSoftware)) return because("LIBGL_ALWAYS_SOFTWARE is set");
    if (softwareGallium(facts.galliumDriver)) return because("GALLIUM_DRIVER names a software rasterizer");
    if (std::all_of(facts.renderNodeDrivers.begin(), facts.renderNodeDrivers.end(), softwareNode))
        return because("no GPU render node");
    if (facts.display == RenderingFacts::Display::X11 && !facts.x11DirectRendering)
        return because("the X server offers no direct rendering");
    return {std::nullopt, "a GPU renders"};
}

}  // namespace marovel
