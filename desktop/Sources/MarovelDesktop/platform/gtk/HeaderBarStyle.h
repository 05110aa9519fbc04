#pragma once

#include <gtk/gtk.h>

namespace marovel::gtk {

// The CSS class our header bar carries, and the style sheet that gives it
// the status page's palette.
inline constexpr const char* headerBarStyleClass = "marovel-titlebar";
const char* headerBarStyleSheet();

// Gives `header` the status page's warm dark colours (its title, its
// buttons, focused and not). The style sheet is installed once per display.
void styleHeaderBar(GtkWidget* header);

}  // namespace marovel::gtk
