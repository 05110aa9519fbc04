/*
 * Parses made-up lines in the layout of Linux's /proc/<pid>/stat, then reads the test's own
 * process and compares it with what the system calls say. The parser has to find the end of the
 * name before it can count fields.
 */
#include "service/ProcessStat.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace marovel {
namespace {

// Twenty fields after the name's ')' up to the start time (field 22).
std::string statLine(const std::string& name, const std::string& state = "S") {
    return "4242 (" + name + ") " + state +
           " 17 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654321 1000 10 ...\n";
}

TEST(ProcessStat, FieldsAreReadAfterTheNamesLastParenthesis) {
    // A name may hold spaces and parentheses. Stopping at the first ')' of "x) S 1 2 (y" would
    // read parent 1 and group 2 instead of 17 and 4242.
    const std::string names[] = {"node", "a b", "x) S 1 2 (y", "WebKitNetworkPr", ""};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto stat = parseProcessStat(statLine(name));
        ASSERT_TRUE(stat);
        EXPECT_EQ(stat->name, name);
        EXPECT_EQ(stat->state, 'S');
        EXPECT_EQ(stat->parent, 17);
        EXPECT_EQ(stat->group, 4242);
        EXPECT_EQ(stat->startTime, 987654321u);
        EXPECT_FALSE(stat->ended());
    }
    // Z is the state of a zombie: it has exited but still has an entry until its parent collects
    // it.
    EXPECT_TRUE(parseProcessStat(statLine("z", "Z"))->ended());
}

TEST(ProcessStat, TextThatStopsShortIsNoStat) {
    const std::string whole = statLine("node");
    // Nothing, no parentheses, nothing after the name, and a line cut just before the start time.
    // The last has a valid state, parent and group, yet is refused as a whole, not returned with a
    // start time of zero.
    for (const std::string& text : {std::string(""), std::string("4242 node S 1"),
                                    std::string("4242 (node)"), whole.substr(0, whole.find(" 987654321"))}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseProcessStat(text));
    }
}

TEST(ProcessStat, ThisProcessReadsAsItself) {
    const auto stat = readProcessStat(getpid());
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->parent, getppid());
    EXPECT_EQ(stat->group, getpgrp());
    EXPECT_GT(stat->startTime, 0u);
    // No process has the id -1, so a failed read gives no value.
    EXPECT_FALSE(readProcessStat(-1));
}

}  // namespace
}  // namespace marovel
