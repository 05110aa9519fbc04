// When a load the host makes itself may start. It replaces whatever load
// the view has under way: made while the status page before it is still on
// its way, it leaves the view with no page at all until a new page commits
// (white while a service holds its answer back), and for good when none
// does (an answer without content, a download, a redirect not followed).
// Once a page has been committed, the view keeps it on screen until the
// next one commits; so a host-made load waits for the status page.
#pragma once

#include <optional>
#include <string>

namespace marovel {

class StatusPageHold {
public:
    // A new status page was asked for. A load still waiting is dropped: the
    // newer page says what holds now.
    void statusPageAsked();
    // The status page on screen was asked for again (its renderer ended
    // before it was committed): a load waiting for it still waits.
    void statusPageAskedAgain();
    // A host-made load of `url`: true to make it now, false when it waits.
    bool hostLoad(const std::string& url);
    // The view committed a page: the load that waited, if any, to make now.
    std::optional<std::string> pageCommitted();

private:
    bool statusPageOnItsWay_ = false;
    std::optional<std::string> waiting_;
};

}  // namespace marovel
