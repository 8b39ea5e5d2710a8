/*
 * Test base on top of the manuscript project fixture that builds task inputs with fixed defaults
 * and creates tasks through the real creation path. It also reads back tasks, events and row
 * counts, each over a fresh connection. Helpers report failures as non-fatal expectations and
 * return an empty value or -1, so a failing test keeps running and fails on its own checks too.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "manuscript/manuscript_fixture.h"
#include "store/db.h"
#include "tasks/events.h"
#include "tasks/task_creation.h"
#include "tasks/task_store.h"

namespace folioxen::testing {

// A project with the default outline of chapter "Ch" (sections section-1 to
// section-3, the first one's draft as `draft_id_`), and helpers to seed tasks
// and read back what the pipeline wrote.
class TaskPipelineTest : public ManuscriptProjectTest {
protected:
    // Defaults to the draft stage, the write agent and section-1. The other list and contract
    // fields stay as CreateScheduledTaskInput leaves them.
    static CreateScheduledTaskInput task_input(std::string key, std::string section_id = "section-1") {
        CreateScheduledTaskInput input;
        input.idempotency_key = std::move(key);
        input.section_id = std::move(section_id);
        input.stage = WorkflowStage::Draft;
        input.agent_role = AgentRole::WriteAgent;
        return input;
    }

    // On failure, returns a default-constructed record, so a later id or field comparison also
    // fails instead of crashing.
    ScheduledTaskRecord seed(const CreateScheduledTaskInput& input) {
        auto task = create_scheduled_task(project_, input);
        EXPECT_TRUE(task.has_value()) << task.error().message();
        return task.value_or(ScheduledTaskRecord{});
    }

    ScheduledTaskRecord seed(std::string key, std::string section_id = "section-1") {
        return seed(task_input(std::move(key), std::move(section_id)));
    }

    // Opens a new connection each call, so reads see whatever earlier helpers or execute calls
    // committed.
    ScheduledTaskRecord read_task(std::string_view id) {
        Connection connection = connect();
        auto record = get_scheduled_task(connection, project_.project_id(), id);
        EXPECT_TRUE(record.has_value()) << record.error().message();
        return record.value_or(ScheduledTaskRecord{});
    }

    std::vector<WorkbenchAgentEvent> events() {
        Connection connection = connect();
        auto listed = query_workbench_events(connection, project_.project_id());
        EXPECT_TRUE(listed.has_value()) << listed.error().message();
        return listed.value_or(std::vector<WorkbenchAgentEvent>{});
    }

    std::vector<std::string> event_types() {
        std::vector<std::string> types;
        for (const WorkbenchAgentEvent& event : events()) types.push_back(event.event_type);
        return types;
    }

    // The name is pasted into the SQL, so it must be a known table name.
    std::int64_t count_rows(std::string_view table) {
        Connection connection = connect();
        auto count = query_single_i64(connection, "SELECT COUNT(*) FROM " + std::string(table), {});
        EXPECT_TRUE(count.has_value()) << count.error().message();
        // Unwraps the Result and then the optional row, giving -1 when the query fails or returns
        // no row.
        return count.value_or(std::nullopt).value_or(-1);
    }

    // Keeps the order in which read_task returns the units.
    std::vector<std::string> unit_statuses(std::string_view task_id) {
        std::vector<std::string> statuses;
        for (const TaskUnitRecord& unit : read_task(task_id).units) statuses.push_back(unit.status);
        return statuses;
    }
};

}  // namespace folioxen::testing
