#include "platform/gtk/WebProcessEnvironment.h"

#include <glib.h>

#include <array>
#include <optional>
#include <string>

namespace marovel::gtk {

namespace {

struct Variable {
    const char* name;
    const char* value;
};

constexpr std::array webProcessVariables{
    Variable{"JSC_useSharedArrayBuffer", "1"},
};

struct Earlier {
    bool recorded = false;
    std::array<std::optional<std::string>, webProcessVariables.size()> values;
};

Earlier& earlier() {
    static Earlier held;
    return held;
}

}  // namespace

void setWebProcessEnvironment() {
    Earlier& before = earlier();
    for (std::size_t i = 0; i < webProcessVariables.size(); ++i) {
        if (!before.recorded) {
            const char* value = g_getenv(webProcessVariables[i].name);
            if (value) before.values[i] = value;
        }
        g_setenv(webProcessVariables[i].name, webProcessVariables[i].value, TRUE);
    }
    before.recorded = true;
}

void restoreOutsideEnvironment(GAppLaunchContext* context) {
    const Earlier& before = earlier();
    if (!before.recorded) return;
    for (std::size_t i = 0; i < webProcessVariables.size(); ++i) {
        if (before.values[i])
            g_app_launch_context_setenv(context, webProcessVariables[i].name, before.values[i]->c_str());
        else
            g_app_launch_context_unsetenv(context, webProcessVariables[i].name);
    }
}

}  // namespace marovel::gtk
