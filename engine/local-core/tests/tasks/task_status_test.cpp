/*
 * Checks the task status vocabulary against fixed expectations. Every status text parses back to
 * its own status, and unknown texts are refused with a message naming them. stored_task_status
 * maps any such text to Failed. A second test compares task_transition_allowed, for every ordered
 * pair of statuses, with a hand-written table of allowed targets.
 */
#include "tasks/task_status.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace folioxen {
namespace {

TEST(TaskStatusTest, TextsRoundTripAndUnknownTextsAreRefused) {
    for (ScheduledTaskStatus status : ALL_TASK_STATUSES) {
        auto parsed = parse_task_status(to_string(status));
        ASSERT_TRUE(parsed.has_value()) << to_string(status);
        EXPECT_EQ(*parsed, status);
    }
    // Refused texts cover wrong case, a leading space, the empty string and a word outside the
    // vocabulary.
    for (std::string_view text : {"Running", " queued", "", "done"}) {
        auto parsed = parse_task_status(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().message(), "invalid task request: unknown task status " + std::string(text));
        // Reading stored text never fails; an unknown status reads as Failed.
        EXPECT_EQ(stored_task_status(text), ScheduledTaskStatus::Failed);
    }
}

// The reachable targets of each status besides itself, written out in full
// so that the rules in the code are checked against the whole table.
const std::map<std::string, std::set<std::string>> ALLOWED_TARGETS = {
    {"queued", {"preparing_context", "running", "blocked", "paused", "cancelled", "failed"}},
    {"preparing_context", {"queued", "running", "blocked", "paused", "cancelled", "failed"}},
    {"running",
     {"queued", "streaming", "writing_artifact", "gate_checking", "awaiting_user", "paused", "completed", "cancelled",
      "failed"}},
    {"streaming", {"queued", "writing_artifact", "awaiting_user", "paused", "cancelled", "failed"}},
    {"writing_artifact", {"queued", "gate_checking", "paused", "completed", "cancelled", "failed"}},
    {"gate_checking", {"queued", "awaiting_user", "blocked", "paused", "completed", "cancelled", "failed"}},
    {"awaiting_user", {"queued", "running", "paused", "completed", "cancelled", "failed"}},
    {"blocked", {"queued", "retrying", "paused", "cancelled", "failed"}},
    {"paused", {"queued", "cancelled", "failed"}},
    {"retrying", {"queued", "running", "paused", "cancelled", "failed"}},
    {"completed", {}},
    {"cancelled", {}},
    {"failed", {"retrying", "paused", "cancelled"}},
    {"stale", {"retrying", "paused", "cancelled", "failed"}},
};

TEST(TaskStatusTest, EveryPairFollowsTheTransitionTable) {
    int pairs = 0;
    for (ScheduledTaskStatus from : ALL_TASK_STATUSES) {
        // at() throws for a status with no entry, so the table must list every status, including
        // those with no targets.
        const std::set<std::string>& targets = ALLOWED_TARGETS.at(std::string(to_string(from)));
        for (ScheduledTaskStatus to : ALL_TASK_STATUSES) {
            // A status may always move to itself, even completed and cancelled, whose target sets
            // are empty.
            const bool expected = from == to || targets.contains(std::string(to_string(to)));
            EXPECT_EQ(task_transition_allowed(from, to), expected) << to_string(from) << " -> " << to_string(to);
            ++pairs;
        }
    }
    // The table has fourteen statuses, so checking every ordered pair gives 14 × 14 = 196 checks.
    EXPECT_EQ(pairs, 196);
}

}  // namespace
}  // namespace folioxen
