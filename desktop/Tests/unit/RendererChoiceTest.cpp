// When the window is drawn with cairo in place of GTK's GL renderer.
#include "rendering/RendererChoice.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using Display = RenderingFacts::Display;

// Two machines that render on a GPU, one under X11 and one under Wayland, serve as baselines; the
// altered rows change just the facts they are about. An expected nullopt means that no renderer is
// picked, so GTK keeps its own or the user's choice.
TEST(RendererChoice, CairoOnlyWhereGlWouldRunInSoftwareAndTheUserChoseNothing) {
    const RenderingFacts gpuX11{std::nullopt, std::nullopt, std::nullopt, {"i915"}, Display::X11, true};
    // Direct rendering is false here, yet the second row still expects no cairo: that flag counts
    // under X11 only. The Xvfb row clears the same flag on the X11 baseline and does get cairo.
    const RenderingFacts gpuWayland{std::nullopt, std::nullopt, std::nullopt, {"amdgpu"}, Display::Wayland, false};
    struct Case {
        const char* name;
        RenderingFacts facts;
        std::optional<std::string> expected;
    };
    // The facts are taken by value, so a row alters its own copy and the baselines stay as they
    // are for the rows after it.
    auto with = [](RenderingFacts f, auto change) {
        change(f);
        return f;
    };
    // One real driver is enough: {"vgem"} alone gives cairo, {"vgem", "i915"} does not. The
    // environment variables count by value, not by presence, so "0" and "radeonsi" leave GL in
    // place. A non-empty GSK_RENDERER outranks every sign of software rendering, even an empty
    // driver list.
    const std::vector<Case> cases = {
        {"a GPU under X11", gpuX11, std::nullopt},
        {"a GPU under Wayland", gpuWayland, std::nullopt},
        {"NVIDIA under X11", with(gpuX11, [](auto& f) { f.renderNodeDrivers = {"nvidia"}; }), std::nullopt},
        {"Xvfb on a machine with a GPU", with(gpuX11, [](auto& f) { f.x11DirectRendering = false; }), "cairo"},
        {"no render node", with(gpuX11, [](auto& f) { f.renderNodeDrivers.clear(); }), "cairo"},
        {"no render node under Wayland", with(gpuWayland, [](auto& f) { f.renderNodeDrivers.clear(); }), "cairo"},
        {"only a virtual render node", with(gpuWayland, [](auto& f) { f.renderNodeDrivers = {"vgem"}; }), "cairo"},
        {"a GPU and a virtual node", with(gpuWayland, [](auto& f) { f.renderNodeDrivers = {"vgem", "i915"}; }),
         std::nullopt},
        {"LIBGL_ALWAYS_SOFTWARE=1", with(gpuX11, [](auto& f) { f.libglAlwaysSoftware = "1"; }), "cairo"},
        {"LIBGL_ALWAYS_SOFTWARE=0", with(gpuX11, [](auto& f) { f.libglAlwaysSoftware = "0"; }), std::nullopt},
        {"GALLIUM_DRIVER=llvmpipe", with(gpuWayland, [](auto& f) { f.galliumDriver = "llvmpipe"; }), "cairo"},
        {"GALLIUM_DRIVER=softpipe", with(gpuWayland, [](auto& f) { f.galliumDriver = "softpipe"; }), "cairo"},
        {"GALLIUM_DRIVER=radeonsi", with(gpuWayland, [](auto& f) { f.galliumDriver = "radeonsi"; }), std::nullopt},
        {"the user's GSK_RENDERER=gl on software",
         with(gpuX11, [](auto& f) { f.gskRenderer = "gl"; f.renderNodeDrivers.clear(); }), std::nullopt},
        {"the user's GSK_RENDERER=ngl", with(gpuX11, [](auto& f) { f.gskRenderer = "ngl"; f.x11DirectRendering = false; }),
         std::nullopt},
        {"an empty GSK_RENDERER is no choice",
         with(gpuX11, [](auto& f) { f.gskRenderer = ""; f.renderNodeDrivers.clear(); }), "cairo"},
    };
    for (const auto& c : cases) {
        const RendererChoice choice = chooseRenderer(c.facts);
        EXPECT_EQ(choice.gskRenderer, c.expected) << c.name;
        // A reason is due for each decision, also when no renderer is picked.
        EXPECT_FALSE(choice.reason.empty()) << c.name;
    }
    // WebKit composites with GL only where a GPU renders, whatever the
    // user chose for GTK.
    for (const auto& c : cases) {
        // An empty GSK_RENDERER counts as no choice, the same reading that the last row of the
        // table asks of chooseRenderer.
        const bool userChose = c.facts.gskRenderer && !c.facts.gskRenderer->empty();
        // Rows with a user's choice are passed over because their nullopt tells nothing about the
        // GPU: "gl" with no render node expects nullopt too, though GL would run in software
        // there.
        if (!userChose) {
            // Without a user's choice the two answers are opposites. With no render node, expected
            // is "cairo", so !expected is false and WebKit must go without acceleration; with a
            // GPU it is nullopt and acceleration stays on.
            EXPECT_EQ(chooseRenderer(c.facts).webHardwareAcceleration, !c.expected) << c.name;
        }
    }
    // The two skipped combinations that matter: gl forced on software does not switch WebKit's
    // acceleration on, and cairo forced on a GPU does not switch it off.
    EXPECT_FALSE(chooseRenderer(with(gpuX11, [](auto& f) { f.gskRenderer = "gl"; f.renderNodeDrivers.clear(); }))
                     .webHardwareAcceleration);
    EXPECT_TRUE(chooseRenderer(with(gpuX11, [](auto& f) { f.gskRenderer = "cairo"; })).webHardwareAcceleration);
}

// gtkGl may be false only when two things hold together: GL would run in software, and the window
// ends up drawn with cairo, by the automatic choice or the user's. If either fails, GTK still
// needs its GL.
TEST(RendererChoice, GtkSkipsGlOnlyWhenTheWindowDrawsWithCairoOnSoftware) {
    // Before the display opens: what the environment and /dev/dri tell.
    const RenderingFacts early{std::nullopt, std::nullopt, std::nullopt, {"i915"}, Display::Other, false};
    auto with = [](RenderingFacts f, auto change) {
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        RenderingFacts facts;
        bool gtkGl;
    };
    // The first row has direct rendering false but must keep GL, since the display is Other and
    // the flag is not yet evidence. The last row changes nothing but the display to X11; the same
    // false then means software and the answer flips. Between them, the user's gl and vulkan keep
    // GL on software, while the user's cairo drops it only there.
    const std::vector<Case> cases = {
        {"a GPU, display not yet known", early, true},
        {"no render node", with(early, [](auto& f) { f.renderNodeDrivers.clear(); }), false},
        {"only a virtual render node", with(early, [](auto& f) { f.renderNodeDrivers = {"vkms"}; }), false},
        {"LIBGL_ALWAYS_SOFTWARE=1", with(early, [](auto& f) { f.libglAlwaysSoftware = "1"; }), false},
        {"GALLIUM_DRIVER=llvmpipe", with(early, [](auto& f) { f.galliumDriver = "llvmpipe"; }), false},
        {"the user's cairo on software",
         with(early, [](auto& f) { f.gskRenderer = "cairo"; f.renderNodeDrivers.clear(); }), false},
        {"the user's cairo on a GPU", with(early, [](auto& f) { f.gskRenderer = "cairo"; }), true},
        {"the user's gl on software",
         with(early, [](auto& f) { f.gskRenderer = "gl"; f.renderNodeDrivers.clear(); }), true},
        {"the user's vulkan on software",
         with(early, [](auto& f) { f.gskRenderer = "vulkan"; f.libglAlwaysSoftware = "1"; }), true},
        // Xvfb on a GPU machine is software too, but only the open display
        // tells; by then GTK has set GL up, so what the early ask said holds.
        {"Xvfb on a GPU machine, once the display is open",
         with(early, [](auto& f) { f.display = Display::X11; }), false},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseRenderer(c.facts).gtkGl, c.gtkGl) << c.name;
}

}  // namespace
}  // namespace marovel
