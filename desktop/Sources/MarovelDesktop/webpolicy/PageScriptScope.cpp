/*
 * Builds script text by wrapping a given source, and gives the URL pattern such scripts are added
 * under. Since the pattern can't tell ports apart, the port is checked by the text itself, once it
 * runs in the page.
 */
#include "webpolicy/PageScriptScope.h"

namespace marovel {

std::optional<std::string> servicePagesPattern(std::optional<int> servicePort) {
    if (!servicePort) return std::nullopt;
    return std::string("http://127.0.0.1/*");
}

std::string onServiceOriginOnly(int servicePort, std::string_view source) {
    // The page's location reports http's default port as no port.
    const std::string port = servicePort == 80 ? "" : std::to_string(servicePort);
    std::string guarded = "if (location.protocol === 'http:' && location.hostname === '127.0.0.1' && location.port === '" +
                          port + "') {\n";
    guarded += source;
    // The newline before the brace keeps a source that ends in a `//` comment from swallowing it.
    guarded += "\n}\n";
    return guarded;
}

std::string withPageMessageToken(std::string_view source, std::string_view token) {
    std::string bound = "{\nconst marovelPageToken = '";
    // Pasted in unescaped: a quote or backslash in the token would break the literal.
    bound += token;
    bound += "';\n";
    bound += source;
    bound += "\n}\n";
    return bound;
}

}  // namespace marovel
