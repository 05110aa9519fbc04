// The status page over arbitrary titles and details (the input split at its
// first NUL byte): whatever the texts hold, the page's markup outside them
// is the template's.
//
// The page is taken apart again without help from the code under test: it
// must begin with the template head (written out here from its five pieces)
// and end with "</p></main></html>"; in between, the first "<" must open
// "</h1><p>", and nothing after that may hold a "<" either. Each of the two
// texts found that way contains "&" only as "&amp;" or "&lt;", and reading
// those back gives the text given. showMessage loads exactly that page.
#include "FuzzSupport.h"
#include "shell/StatusPage.h"
#include "support/FakePorts.h"

#include <string>
#include <string_view>

namespace {

using marovel::fuzz::check;
using marovel::fuzz::fail;

const std::string& templateHead() {
    static const std::string head = std::string(
        "<!doctype html><html><meta name=\"viewport\" content=\"width=device-width\"><style>") + "\n" +
        "body{margin:0;background:#17120f;color:#f6eee8;font:16px -apple-system,BlinkMacSystemFont,"
        "sans-serif;display:grid;place-items:center;height:100vh}" + "\n" +
        "main{max-width:560px;padding:34px;border:1px solid #64442d;border-radius:18px;background:#241b16}" +
        "\n" + "h1{color:#ff6b24;font-size:30px}p{line-height:1.55;color:#d9c5b8;white-space:pre-wrap}" +
        "\n" + "</style><main><h1>";
    return head;
}

// Reads "&amp;" and "&lt;" back; nothing when any other "&" appears.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
        } else if (text.substr(i, 5) == "&amp;") {
            out += '&';
            i += 4;
        } else if (text.substr(i, 4) == "&lt;") {
            out += '<';
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

void checkPage(const std::string& page, std::string_view title, std::string_view detail) {
    const std::string& head = templateHead();
    constexpr std::string_view middle = "</h1><p>";
    constexpr std::string_view tail = "</p></main></html>";
    check(page.compare(0, head.size(), head) == 0, "the page does not start with the template head", page);
    check(page.size() >= head.size() + middle.size() + tail.size() &&
              page.compare(page.size() - tail.size(), tail.size(), tail) == 0,
          "the page does not end with the template's closing", page);
    const std::string_view body =
        std::string_view(page).substr(head.size(), page.size() - head.size() - tail.size());
    const std::size_t firstTag = body.find('<');
    check(firstTag != std::string_view::npos && body.substr(firstTag, middle.size()) == middle,
          "the title's place does not end at </h1><p>", page);
    const std::string_view escapedTitle = body.substr(0, firstTag);
    const std::string_view escapedDetail = body.substr(firstTag + middle.size());
    check(escapedDetail.find('<') == std::string_view::npos, "the detail carries markup into the page", page);
    const auto t = unescape(escapedTitle);
    const auto d = unescape(escapedDetail);
    check(t.has_value(), "a bare & in the title's place", escapedTitle);
    check(d.has_value(), "a bare & in the detail's place", escapedDetail);
    if (*t != title) fail("the title does not read back as given", escapedTitle);
    if (*d != detail) fail("the detail does not read back as given", escapedDetail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool headIs430Bytes = [] {
        check(templateHead().size() == 430, "the template head is not 430 bytes");
        check(marovel::statusPageTemplateHead == templateHead(), "the template head differs");
        return true;
    }();
    (void)headIs430Bytes;

    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = in.find('\0');
    const std::string title(in.substr(0, nul));
    const std::string detail(nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1));

    const std::string page = marovel::statusPageHtml(title, detail);
    checkPage(page, title, detail);

    // showMessage loads exactly that page into the web view.
    static marovel::testing::FakeHost host;
    static const auto app = [] {
        auto a = host.makeApp();
        a->applicationDidFinishLaunching(host.shell);  // no resource folder: a status page
        return a;
    }();
    host.shell.webView.htmlLoads.clear();
    app->showMessage(title, detail);
    check(host.shell.webView.htmlLoads.size() == 1 && host.shell.webView.htmlLoads[0] == page,
          "showMessage loaded another page");
    return 0;
}
