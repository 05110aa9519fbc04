// The web processes a test's views run in, found through /proc: WebKit names
// no process id in its API. Each is a descendant of this process (through
// the sandbox's launcher) with the command name "WebKitWebProces" (the
// kernel keeps 15 characters of it).
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace marovel::testing {

// By process id, the start time (clock ticks after boot) of each.
// Several may serve one view: a page left behind by a navigation to
// another site keeps its process for a while (for going back). The view's
// current page is in the youngest.
inline std::map<pid_t, unsigned long long> webProcessesOfThisProcess() {
    std::map<pid_t, pid_t> parentOf;
    std::map<pid_t, unsigned long long> startOf;
    std::map<pid_t, std::string> nameOf;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (state == 'Z' || state == 'X') continue;
            // Fields 5 to 21 lie between the parent and the start time.
            std::string skip;
            for (int i = 5; i <= 21; ++i) rest >> skip;
            unsigned long long start = 0;
            rest >> start;
            parentOf[pid] = ppid;
            startOf[pid] = start;
            nameOf[pid] = line.substr(open + 1, close - open - 1);
        }
        closedir(proc);
    }
    std::map<pid_t, unsigned long long> found;
    const pid_t self = getpid();
    for (const auto& [pid, name] : nameOf) {
        if (name != "WebKitWebProces") continue;
        for (pid_t p = parentOf[pid]; p > 1; p = parentOf.count(p) ? parentOf[p] : 0) {
            if (p == self) {
                found[pid] = startOf[pid];
                break;
            }
        }
    }
    return found;
}

// The web process of the page a view of this process shows now (the
// youngest of them), or 0 when there is none. A test that kills it says so
// first with IntegrationTest::expectWebProcessTermination().
inline pid_t youngestWebProcessOfThisProcess() {
    const auto processes = webProcessesOfThisProcess();
    if (processes.empty()) return 0;
    return std::max_element(processes.begin(), processes.end(), [](const auto& a, const auto& b) {
               return std::pair(a.second, a.first) < std::pair(b.second, b.first);
           })->first;
}

}  // namespace marovel::testing
