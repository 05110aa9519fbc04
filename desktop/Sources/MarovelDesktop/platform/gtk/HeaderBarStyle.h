#pragma once

#include "shell/Ports.h"

#include <gtk/gtk.h>

#include <optional>

namespace marovel::gtk {

// The CSS class our header bar carries, and the style sheet that gives it
// the status page's palette.
inline constexpr const char* headerBarStyleClass = "marovel-titlebar";
const char* headerBarStyleSheet();

// Gives `header` the status page's warm dark colours (its title, its
// buttons, focused and not). The style sheet is installed once per display.
void styleHeaderBar(GtkWidget* header);

// Gives `header` a page's own colours, or takes them away again (nothing).
void colorHeaderBar(GtkWidget* header, const std::optional<HeaderColors>& colors);
inline constexpr const char* pageColorsStyleClass = "marovel-page-colors";

}  // namespace marovel::gtk
