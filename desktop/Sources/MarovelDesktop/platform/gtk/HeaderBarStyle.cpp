/*
 * Colours a GTK header bar with CSS in two layers. styleHeaderBar tags the bar with a class and
 * installs one sheet per display, built from the palette; colorHeaderBar adds a second class and a
 * provider of the bar's own, one priority step higher. The second sheet's selectors require both
 * classes, so a bar must have gone through styleHeaderBar before page colours show on it.
 */
#include "platform/gtk/HeaderBarStyle.h"

#include "shell/Palette.h"

#include <string>

namespace marovel::gtk {

namespace {

std::string buildStyleSheet() {
    const HeaderBarChrome& c = ownHeaderBar;
    // Every rule starts from this selector, headerbar.marovel-titlebar, so header bars without the
    // class keep their theme's look.
    const std::string bar = "headerbar." + std::string(headerBarStyleClass);
    const std::string background(c.background), title(c.title), border(c.border), hover(c.buttonHover),
        backdropBackground(c.backdropBackground), backdropTitle(c.backdropTitle);
    return bar + " { background: " + background + "; color: " + title + "; border-bottom: 1px solid " + border +
           "; box-shadow: none; }\n" + bar + ":backdrop { background: " + backdropBackground +
           "; color: " + backdropTitle + "; }\n" + bar + " button { color: " + title + "; }\n" + bar +
           ":backdrop button { color: " + backdropTitle + "; }\n" + bar + " button:hover, " + bar +
           " button:checked { background: " + hover + "; }\n";
}

}  // namespace

const char* headerBarStyleSheet() {
    // Built on the first call and kept until the process exits, so the returned pointer stays
    // valid and the caller must not free it.
    static const std::string sheet = buildStyleSheet();
    return sheet.c_str();
}

void styleHeaderBar(GtkWidget* header) {
    gtk_widget_add_css_class(header, headerBarStyleClass);
    GdkDisplay* display = gtk_widget_get_display(header);
    // Once per display: the provider stays with it for the process's life.
    if (g_object_get_data(G_OBJECT(display), "marovel-header-style")) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, headerBarStyleSheet(), -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The entry is both the mark that the early return above tests and the owner of the reference
    // gtk_css_provider_new returned.
    g_object_set_data_full(G_OBJECT(display), "marovel-header-style", provider, g_object_unref);
}

void colorHeaderBar(GtkWidget* header, const std::optional<HeaderColors>& colors) {
    // One provider per bar, above the palette's, rewritten on each change.
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(header), "marovel-page-colors"));
    if (!colors) {
        // Dropping the class is enough to bring the palette back: the provider stays attached with
        // its last sheet, but its selectors no longer match this bar. Later colours reuse it.
        gtk_widget_remove_css_class(header, pageColorsStyleClass);
        return;
    }
    if (!provider) {
        provider = gtk_css_provider_new();
        // The higher priority decides property by property, so whatever the page sheet leaves out
        // still comes from the palette sheet.
        gtk_style_context_add_provider_for_display(gtk_widget_get_display(header), GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        g_object_set_data_full(G_OBJECT(header), "marovel-page-colors", provider, [](gpointer p) {
            // The display outlives the bar: the provider leaves it with the bar.
            gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(p));
            g_object_unref(p);
        });
    }
    // The title keeps its colour when the window is not focused: a dimmer
    // one could fall below the contrast the title was chosen for.
    const std::string bar = "headerbar." + std::string(headerBarStyleClass) + "." + pageColorsStyleClass;
    // With background #123456 and title #ffffff, the first rule sets those two on the bar, focused
    // or not. For the border it gives only a colour; the 1px solid line itself comes from the
    // palette sheet.
    const std::string sheet = bar + ", " + bar + ":backdrop { background: " + colors->background +
                              "; color: " + colors->title + "; border-bottom-color: " + colors->buttonHover + "; }\n" +
                              bar + " button, " + bar + ":backdrop button { color: " + colors->title +
                              "; background: transparent; box-shadow: none; }\n" + bar + " button:hover, " + bar +
                              " button:checked { background: " + colors->buttonHover + "; }\n";
    // Loading replaces the provider's previous sheet. It comes before the class is added, so a bar
    // regaining colours never matches the old ones.
    gtk_css_provider_load_from_data(provider, sheet.c_str(), -1);
    gtk_widget_add_css_class(header, pageColorsStyleClass);
}

}  // namespace marovel::gtk
