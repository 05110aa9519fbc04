// The renderer probe on the test display: Xvfb has no direct rendering, so
// GTK's GL would run on Mesa's software rasterizer there.
#include "platform/gtk/SoftwareRendering.h"
#include "support/IntegrationTest.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Under Xvfb GL is software whatever the machine has; elsewhere (the
// Wayland run) that depends on the machine's GPU, so those runs skip.
class SoftwareRendering : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
            GTEST_SKIP() << "the software-GL facts are known only under Xvfb";
    }
};

TEST_F(SoftwareRendering, UnderXvfbCairoIsChosenUnlessTheUserSetARenderer) {
    const marovel::RenderingFacts facts = marovel::gtk::probeRenderingFacts();
    ASSERT_EQ(facts.display, marovel::RenderingFacts::Display::X11);
    EXPECT_FALSE(facts.x11DirectRendering);

    const char* saved = g_getenv("GSK_RENDERER");
    const std::string kept = saved ? saved : "";
    // What the host does at start: ask for the choice, then apply it.
    const auto chooseAndApply = [] {
        const marovel::RendererChoice choice = marovel::chooseRenderer(marovel::gtk::probeRenderingFacts());
        marovel::gtk::applyRendererChoice(choice);
        return choice;
    };
    g_unsetenv("GSK_RENDERER");
    EXPECT_EQ(chooseAndApply().gskRenderer, "cairo");
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), "cairo");

    g_setenv("GSK_RENDERER", "gl", TRUE);
    EXPECT_EQ(chooseAndApply().gskRenderer, std::nullopt);
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), "gl");

    if (saved) g_setenv("GSK_RENDERER", kept.c_str(), TRUE);
    else g_unsetenv("GSK_RENDERER");
}

TEST_F(SoftwareRendering, UnderXvfbWebViewsDoNotCompositeWithGl) {
    const marovel::RendererChoice choice = marovel::chooseRenderer(marovel::gtk::probeRenderingFacts());
    EXPECT_FALSE(choice.webHardwareAcceleration);
    // The app's own kind of view, which the fixture sees finalized.
    auto view = makeWebView();
    marovel::gtk::applyWebRendering(view->widget(), choice);
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view->widget())),
              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

namespace {

TEST_F(SoftwareRendering, TurningGtkGlOffKeepsTheUsersGdkDebugAndQuietsOnlyWebKitsNote) {
    const char* saved = g_getenv("GDK_DEBUG");
    const std::string kept = saved ? saved : "";
    marovel::RendererChoice off;
    off.gtkGl = false;

    g_setenv("GDK_DEBUG", "events", TRUE);
    marovel::gtk::applyGtkGlChoice(marovel::RendererChoice{});  // GL wanted: untouched
    EXPECT_STREQ(g_getenv("GDK_DEBUG"), "events");
    marovel::gtk::applyGtkGlChoice(off);
    EXPECT_STREQ(g_getenv("GDK_DEBUG"), "events,gl-disable");
    g_unsetenv("GDK_DEBUG");
    marovel::gtk::applyGtkGlChoice(off);
    EXPECT_STREQ(g_getenv("GDK_DEBUG"), "gl-disable");
    if (saved) g_setenv("GDK_DEBUG", kept.c_str(), TRUE);
    else g_unsetenv("GDK_DEBUG");

    {
        // The fixture fails the test on any warning that reaches the log.
        const marovel::gtk::QuietNoGtkGlWarning quiet(true);
        g_warning("Disabled hardware acceleration because GTK failed to initialize GL: %s", "off on purpose");
        EXPECT_NONFATAL_FAILURE(g_warning("another warning"), "WARNING: another warning");
    }
    EXPECT_NONFATAL_FAILURE(
        g_warning("Disabled hardware acceleration because GTK failed to initialize GL: %s", "after"),
        "Disabled hardware acceleration");
    {
        const marovel::gtk::QuietNoGtkGlWarning quiet(false);  // GL on: nothing dropped
        EXPECT_NONFATAL_FAILURE(
            g_warning("Disabled hardware acceleration because GTK failed to initialize GL: %s", "GL on"),
            "Disabled hardware acceleration");
    }
}

}  // namespace
