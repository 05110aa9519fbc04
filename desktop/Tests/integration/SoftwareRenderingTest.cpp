// The renderer probe on the test display: Xvfb has no direct rendering, so
// GTK's GL would run on Mesa's software rasterizer there.
#include "platform/gtk/SoftwareRendering.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

namespace {

TEST(SoftwareRendering, UnderXvfbCairoIsChosenUnlessTheUserSetARenderer) {
    const marovel::RenderingFacts facts = marovel::gtk::probeRenderingFacts();
    ASSERT_EQ(facts.display, marovel::RenderingFacts::Display::X11);
    EXPECT_FALSE(facts.x11DirectRendering);

    const char* saved = g_getenv("GSK_RENDERER");
    const std::string kept = saved ? saved : "";
    g_unsetenv("GSK_RENDERER");
    EXPECT_EQ(marovel::gtk::applyRendererChoice().gskRenderer, "cairo");
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), "cairo");

    g_setenv("GSK_RENDERER", "gl", TRUE);
    EXPECT_EQ(marovel::gtk::applyRendererChoice().gskRenderer, std::nullopt);
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), "gl");

    if (saved) g_setenv("GSK_RENDERER", kept.c_str(), TRUE);
    else g_unsetenv("GSK_RENDERER");
}

TEST(SoftwareRendering, UnderXvfbWebViewsDoNotCompositeWithGl) {
    const marovel::RendererChoice choice = marovel::chooseRenderer(marovel::gtk::probeRenderingFacts());
    EXPECT_FALSE(choice.webHardwareAcceleration);
    auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    marovel::gtk::applyWebRendering(view, choice);
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)),
              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_object_unref(view);
}

}  // namespace
