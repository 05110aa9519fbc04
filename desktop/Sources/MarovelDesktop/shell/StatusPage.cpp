/*
 * Builds the HTML of the status page: a fixed head, then the title and the detail, each escaped so
 * that text such as service output can't open a tag.
 */
#include "shell/StatusPage.h"

namespace marovel {

// Ends inside an open h1, so the title must be appended next; pre-wrap keeps the detail's line
// breaks.
const std::string_view statusPageTemplateHead =
    "<!doctype html><html><meta name=\"viewport\" content=\"width=device-width\"><style>\n"
    "body{margin:0;background:#17120f;color:#f6eee8;font:16px -apple-system,BlinkMacSystemFont,"
    "sans-serif;display:grid;place-items:center;height:100vh}\n"
    "main{max-width:560px;padding:34px;border:1px solid #64442d;border-radius:18px;"
    "background:#241b16}\n"
    "h1{color:#ff6b24;font-size:30px}p{line-height:1.55;color:#d9c5b8;white-space:pre-wrap}\n"
    "</style><main><h1>";

std::string escapeStatusText(std::string_view text) {
    // One pass is the same as replacing "&" first and "<" second: the "&" of
    // an inserted "&lt;" is never seen again.
    std::string out;
    // 80 bytes reserve 90, room for two "&amp;" at four extra bytes each; beyond that the string
    // just grows.
    out.reserve(text.size() + text.size() / 8);
    // Going byte by byte is sound for UTF-8, whose multibyte characters contain no ASCII bytes.
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

std::string statusPageHtml(std::string_view title, std::string_view detail) {
    std::string page(statusPageTemplateHead);
    page += escapeStatusText(title);
    page += "</h1><p>";
    // Quotes may stay unescaped because the text lands between tags, never in an attribute.
    page += escapeStatusText(detail);
    page += "</p></main></html>";
    return page;
}

}  // namespace marovel
