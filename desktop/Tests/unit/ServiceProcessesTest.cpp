// Which processes the watchdog ends: a table of process snapshots.
#include "service/ServiceProcesses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace marovel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Host 100 started at tick 1000, its service 200 leads group 200, the
// watchdog is 150.
constexpr ServiceTree tree{200, 100, 1000, 150};

ProcessRecord proc(long pid, long parent, long group, std::uint64_t start = 2000, bool mark = false) {
    return {pid, parent, group, start, mark};
}

TEST(ServiceProcesses, TheGroupTheMarkedAndTheirDescendantsAndNothingElse) {
    const std::vector<ProcessRecord> table = {
        proc(1, 0, 1, 0),                 // init
        proc(90, 1, 90, 500),             // the shell that started the host
        proc(100, 90, 90, 1000),          // the host
        proc(150, 100, 150, 1001),        // the watchdog
        proc(160, 100, 90, 1100),         // the host's web process
        proc(200, 100, 200, 1002, true),  // the service
        proc(210, 200, 200, 1200, true),  // a worker
        proc(211, 210, 200, 1300, true),  // its child
        proc(220, 200, 220, 1400),        // a child that set a group of its own and cleared its environment
        proc(221, 220, 221, 1500),        // and its child in yet another group
        proc(300, 1, 300, 1600, true),    // a setsid daemon whose parent has ended
        proc(301, 300, 300, 1700),        // its child, environment cleared
        proc(400, 1, 400, 1800),          // the browser the host opened
        proc(500, 1, 500, 1900),          // an unrelated program of the user
    };
    EXPECT_THAT(serviceProcesses(table, tree), ElementsAre(200, 210, 211, 220, 221, 300, 301));
}

TEST(ServiceProcesses, OlderProcessesThatReuseTheNumbersAreLeftAlone) {
    const std::vector<ProcessRecord> table = {
        proc(200, 1, 200, 900),         // a group id taken by a process older than the host
        proc(250, 1, 200, 800),         // another of that older group
        proc(300, 1, 300, 700, true),   // marked, but from a host of the same pid long gone
        proc(310, 300, 300, 1200),      // the old one's child started after the host: still not ours
        proc(100, 1, 100, 1000, true),  // the host itself never counts, marked or not
        proc(150, 1, 200, 1001, true),  // nor the watchdog
    };
    EXPECT_THAT(serviceProcesses(table, tree), IsEmpty());
}

TEST(ServiceProcesses, AfterTheHostsEndOnlyDescendantsMayBeNew) {
    // The host ended at tick 5000; its pid and the group's id may be taken
    // again since.
    ServiceTree ended = tree;
    ended.hostEndTime = 5000;
    const std::vector<ProcessRecord> table = {
        proc(200, 100, 200, 1002, true),  // the service
        proc(230, 200, 230, 6000),        // forked by it during the shutdown
        proc(231, 1, 200, 6100),          // a newcomer in a group of the same id
        proc(600, 1, 600, 6200, true),    // a later host's service that got the host's pid
        proc(601, 600, 600, 6300, true),  // and its worker
    };
    EXPECT_THAT(serviceProcesses(table, ended), ElementsAre(200, 230));
}

TEST(ServiceProcesses, AnUnknownGroupLeavesTheMarkedOnes) {
    const std::vector<ProcessRecord> table = {proc(200, 1, 200, 1002, true), proc(260, 1, 260, 1100),
                                              proc(261, 200, 0, 1100)};
    EXPECT_THAT(serviceProcesses(table, {0, 100, 1000, 150}), ElementsAre(200, 261));
}

TEST(ServiceProcesses, TheMarkIsTheWholeEntryWithTheHostsPid) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string environment;
        bool marked;
    };
    const Case cases[] = {
        {"among others", "HOME=/h\0MAROVEL_DESKTOP_PARENT_PID=100\0LANG=C\0"s, true},
        {"first, last entry without its NUL", "MAROVEL_DESKTOP_PARENT_PID=100"s, true},
        {"another host", "MAROVEL_DESKTOP_PARENT_PID=1000\0"s, false},
        {"a prefix of the pid", "MAROVEL_DESKTOP_PARENT_PID=10\0"s, false},
        {"inside another value", "X=MAROVEL_DESKTOP_PARENT_PID=100\0"s, false},
        {"another name", "OLD_MAROVEL_DESKTOP_PARENT_PID=100\0"s, false},
        {"empty", ""s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(environmentCarriesHostMark(c.environment, 100), c.marked) << c.name;
}

}  // namespace
}  // namespace marovel
