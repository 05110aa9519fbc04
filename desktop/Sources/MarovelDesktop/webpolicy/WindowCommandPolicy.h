// The window's own commands, reached by keys and the mouse's side buttons,
// and which steps through the view's history they may take.
#pragma once

#include "service/ServiceOrigin.h"

#include <optional>
#include <string>

namespace marovel {

enum class WindowCommand {
    Reload,                // Ctrl+R, F5
    ReloadBypassingCache,  // Ctrl+Shift+R, Shift+F5
    Back,                  // Alt+Left, the mouse's button 8
    Forward,               // Alt+Right, the mouse's button 9
    ToggleFullScreen,      // F11
    Find,                  // Ctrl+F
};

// Back and Forward stay among the service's pages: a step is taken only
// when the view shows a page of the service and the item it leads to is
// one too. Status pages, the starting page and anything
// before the service listened are never stepped into or out of.
bool allowsHistoryStep(const std::optional<std::string>& currentUrl, const std::optional<std::string>& targetUrl,
                       const std::optional<ServiceOrigin>& service);

}  // namespace marovel
