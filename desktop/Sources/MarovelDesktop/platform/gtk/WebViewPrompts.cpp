#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"

namespace marovel::gtk {

// Placeholder until the prompts land.
void connectPrompts(GtkWebView&, std::weak_ptr<MarovelApp>) {}

}  // namespace marovel::gtk
