/*
 * Picks the service's processes out of one snapshot in two steps: the group, the host mark and the
 * start time choose the seeds, then parent links lead from these to their descendants. A separate
 * helper looks for the host's entry in an environment block.
 */
#include "service/ServiceProcesses.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace marovel {

std::vector<long> serviceProcesses(const std::vector<ProcessRecord>& table, const ServiceTree& tree) {
    std::unordered_set<long> found;
    std::unordered_multimap<long, long> children;
    for (const auto& p : table) {
        if (p.pid == tree.host || p.pid == tree.self) continue;
        // Recorded before the start-time tests, so a child started after the host ended is still
        // reached through its parent.
        children.emplace(p.parent, p.pid);
        if (p.startTime < tree.hostStartTime) continue;
        if (p.startTime > tree.hostEndTime) continue;
        if ((tree.group > 0 && p.group == tree.group) || p.carriesHostMark) found.insert(p.pid);
    }
    // Descendants, however they left the group (setsid, setpgid).
    std::vector<long> frontier(found.begin(), found.end());
    // A pid is pushed only when newly inserted, so even a loop in the parent links ends.
    while (!frontier.empty()) {
        const long pid = frontier.back();
        frontier.pop_back();
        const auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it)
            if (found.insert(it->second).second) frontier.push_back(it->second);
    }
    std::vector<long> ordered;
    for (const auto& p : table)
        if (found.count(p.pid)) ordered.push_back(p.pid);
    return ordered;
}

bool environmentCarriesHostMark(std::string_view environment, long host) {
    const std::string entry = "MAROVEL_DESKTOP_PARENT_PID=" + std::to_string(host);
    for (std::size_t at = 0; at < environment.size();) {
        std::size_t end = environment.find('\0', at);
        if (end == std::string_view::npos) end = environment.size();
        // Whole entries are compared: host 12 does not match an entry ending in 123.
        if (environment.substr(at, end - at) == entry) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace marovel
