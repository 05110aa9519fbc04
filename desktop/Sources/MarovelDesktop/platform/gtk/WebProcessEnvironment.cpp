/*
 * Changes environment variables for this process and those that inherit from it, and undoes the
 * changes for programs launched through a GIO context. The earlier values are recorded once, in a
 * static that the restoring function reads, so setWebProcessEnvironment must run before
 * keepSpellingFilesIn: otherwise the run's own folder would be recorded as the outside value.
 */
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

constexpr const char* spellingFolderVariable = "ENCHANT_CONFIG_DIR";

// Every variable this process changes for itself, as it was at start.
constexpr std::array changedVariables{webProcessVariables[0].name, spellingFolderVariable};

struct Earlier {
    bool recorded = false;
    std::array<std::optional<std::string>, changedVariables.size()> values;
};

Earlier& earlier() {
    static Earlier held;
    return held;
}

}  // namespace

void setWebProcessEnvironment() {
    Earlier& before = earlier();
    // A second call would otherwise record the "1" set by the first.
    if (!before.recorded) {
        for (std::size_t i = 0; i < changedVariables.size(); ++i)
            if (const char* value = g_getenv(changedVariables[i])) before.values[i] = value;
        before.recorded = true;
    }
    for (const auto& variable : webProcessVariables) g_setenv(variable.name, variable.value, TRUE);
}

void keepSpellingFilesIn(const std::string& folder) { g_setenv(spellingFolderVariable, folder.c_str(), TRUE); }

void restoreOutsideEnvironment(GAppLaunchContext* context) {
    const Earlier& before = earlier();
    if (!before.recorded) return;
    for (std::size_t i = 0; i < changedVariables.size(); ++i) {
        // An empty optional means the variable was unset, which differs from set but empty; it
        // must be removed explicitly, as the launched program otherwise inherits this process's
        // value.
        if (before.values[i])
            g_app_launch_context_setenv(context, changedVariables[i], before.values[i]->c_str());
        else
            g_app_launch_context_unsetenv(context, changedVariables[i]);
    }
}

}  // namespace marovel::gtk
