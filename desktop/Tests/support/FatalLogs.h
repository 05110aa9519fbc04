// Warnings and criticals fail the test that is running when they are
// logged, whoever logs them (GLib, GTK, WebKit or the app). A failure outside
// any test still fails the run. For a core dump at the offending call
// instead, run with G_DEBUG=fatal-warnings (or fatal-criticals).
#pragma once

#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace marovel::testing {

namespace detail {

// WebKitGTK asks the display's default seat for its keyboard without
// checking that there is a seat; a compositor without input devices (the
// headless weston of the Wayland run) has none. Only there is that one
// critical expected.
inline bool isSeatlessKeyboardQuery(const std::string& domain, const std::string& message) {
    if (domain != "Gdk" || message != "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed")
        return false;
    GdkDisplay* display = gdk_display_get_default();
    return display && !gdk_display_get_default_seat(display);
}

inline GLogWriterOutput failOnWarnings(GLogLevelFlags level, const GLogField* fields, gsize count,
                                       gpointer) {
    // Printed as usual first, so the message sits next to the output around it.
    const GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
    if (!(level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))) return written;
    std::string domain = "(no domain)", message, file, line, function;
    for (gsize i = 0; i < count; ++i) {
        const std::string key = fields[i].key;
        std::string value = fields[i].length < 0
                                ? static_cast<const char*>(fields[i].value)
                                : std::string(static_cast<const char*>(fields[i].value),
                                              static_cast<size_t>(fields[i].length));
        if (key == "GLIB_DOMAIN") domain = value;
        else if (key == "MESSAGE") message = value;
        else if (key == "CODE_FILE") file = value;
        else if (key == "CODE_LINE") line = value;
        else if (key == "CODE_FUNC") function = value;
    }
    if (isSeatlessKeyboardQuery(domain, message)) return written;
    const char* kind = (level & G_LOG_LEVEL_CRITICAL) ? "CRITICAL" : "WARNING";
    const std::string where = function.empty() ? "" : " in " + function + "()";
    if (!file.empty())
        ADD_FAILURE_AT(file.c_str(), line.empty() ? 0 : std::atoi(line.c_str()))
            << domain << " " << kind << where << ": " << message;
    else
        ADD_FAILURE() << domain << " " << kind << where << ": " << message;
    return written;
}

}  // namespace detail

// Once, in main, before anything logs.
inline void makeWarningsFatal() { g_log_set_writer_func(&detail::failOnWarnings, nullptr, nullptr); }

}  // namespace marovel::testing
