/*
 * Tests the task store's read side: listing and fetching tasks, reading rows that lack metadata or
 * units, and decoding stored output contracts. It also covers the order of list fields and unit
 * ids, and limiting retry links to one project. Many tests write rows directly with SQL to set up
 * a state, then read through query_scheduled_tasks, get_scheduled_task and list_task_retry_links.
 */
#include "tasks/task_store.h"

#include <gtest/gtest.h>

#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

class TaskStoreTest : public TaskPipelineTest {
protected:
    // A bare task row, as another writer might leave it: no metadata, no units.
    void insert_task_row(std::string_view id, std::string_view created_at, std::string_view status = "queued") {
        // The idempotency key is "key-" plus the id, so each inserted row gets a distinct key.
        execute("INSERT INTO tasks (id, project_id, stage, agent_role, status, idempotency_key, created_at) "
                "VALUES (?1, ?2, 'draft', 'write_agent', ?3, ?4, ?5)",
                {id, project_.project_id(), status, std::string("key-") + std::string(id), created_at});
    }

    Result<std::vector<ScheduledTaskRecord>> read_all() {
        Connection connection = connect();
        return query_scheduled_tasks(connection, project_.project_id());
    }
};

// An empty project lists nothing, and fetching an unknown id is an error rather than an empty
// record.
TEST_F(TaskStoreTest, EmptyProjectHasNoTasks) {
    auto tasks = read_all();
    ASSERT_TRUE(tasks.has_value()) << tasks.error().message();
    EXPECT_TRUE(tasks->empty());
    Connection connection = connect();
    auto missing = get_scheduled_task(connection, project_.project_id(), "t-404");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "task not found: t-404");
}

TEST_F(TaskStoreTest, TaskWithoutMetadataReadsDefaultsAndTiesOrderById) {
    insert_task_row("t-b", "2026-07-11T08:00:00Z");
    insert_task_row("t-a", "2026-07-11T08:00:00Z", "Running");
    insert_task_row("t-0", "2026-07-11T09:00:00Z");
    auto tasks = read_all();
    ASSERT_TRUE(tasks.has_value()) << tasks.error().message();
    // Tasks are ordered by created_at and then by id: t-a and t-b share a time and sort by id,
    // while t-0 sorts first by id yet comes last because its time is later.
    EXPECT_EQ(task_ids(*tasks), (std::vector<std::string>{"t-a", "t-b", "t-0"}));
    const ScheduledTaskRecord& first = tasks->front();
    // With no metadata row, the section, retry link and units come back empty and the contract
    // reads as an empty object.
    EXPECT_FALSE(first.section_id);
    EXPECT_FALSE(first.retry_of_task_id);
    EXPECT_EQ(first.output_contract, Json::object());
    EXPECT_EQ(first.status, "Running");  // kept as stored; readers take it as failed
    EXPECT_TRUE(first.units.empty());
}

TEST_F(TaskStoreTest, ContractsReadAsAnyJsonAndBadJsonFailsTheRead) {
    const ScheduledTaskRecord seeded = seed("contract-task");
    // The stored contract is returned as whatever JSON it parses to, whether an array, a string or
    // an object.
    for (std::string_view stored : {"[]", "\"x\"", "{}"}) {
        execute("UPDATE scheduled_task_metadata SET output_contract_json = ?1", {stored});
        EXPECT_EQ(read_task(seeded.id).output_contract, Json::parse(stored)) << stored;
    }
    // Without a WHERE clause this changes every metadata row, here only the seeded one, to text
    // that is not JSON.
    execute("UPDATE scheduled_task_metadata SET output_contract_json = '{oops'");
    auto tasks = read_all();
    ASSERT_FALSE(tasks.has_value());
    // One undecodable contract fails the whole listing with a database failure rather than
    // skipping the row.
    EXPECT_EQ(tasks.error().kind(), ErrorKind::DatabaseFailure);
}

TEST_F(TaskStoreTest, ListsComeBackAscendingWhateverTheCreationOrder) {
    execute("INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, send_policy, "
            "created_at, updated_at) VALUES ('src-b', ?1, 'b.md', 'markdown', 'h', 'parsed', 'local_only', 'x', 'x'), "
            "('src-a', ?1, 'a.md', 'markdown', 'h', 'parsed', 'local_only', 'x', 'x')",
            {project_.project_id()});
    CreateScheduledTaskInput input = task_input("ordered-lists");
    // Given in reverse order, with a repeated artifact id, to show what the store does with each
    // list.
    input.allowed_source_ids = {"src-b", "src-a"};
    input.input_artifact_ids = {draft_id_, draft_id_};
    input.units = {{"outline", "二"}, {"prose", "一"}};
    const ScheduledTaskRecord created = seed(input);
    // Source ids come back sorted, and the duplicated artifact id appears once.
    EXPECT_EQ(created.allowed_source_ids, (std::vector<std::string>{"src-a", "src-b"}));
    EXPECT_EQ(created.input_artifact_ids, (std::vector<std::string>{draft_id_}));
    ASSERT_EQ(created.units.size(), 2U);
    // Units keep their input order, not label order, and are numbered from 1.
    EXPECT_EQ(created.units[0].label, "二");
    EXPECT_EQ(created.units[1].unit_order, 2);
    // Unit ids are derived from the task id and the unit's order.
    EXPECT_EQ(created.units[1].id, stable_task_unit_id(created.id, 2));
}

TEST_F(TaskStoreTest, UnitIdsAreReproducibleAndDistinctPerOrder) {
    EXPECT_EQ(stable_task_unit_id("task", 1), stable_task_unit_id("task", 1));
    // The unit id is the UUID built from the bytes "task:unit:1", so it is the same on every run.
    EXPECT_EQ(stable_task_unit_id("task", 1), stable_uuid_from_bytes("task:unit:1").to_string());
    // Order 10 gives a different id from order 1, although both texts start with the same digit.
    EXPECT_NE(stable_task_unit_id("task", 1), stable_task_unit_id("task", 10));
}

TEST_F(TaskStoreTest, RetryLinksOfAnotherProjectAreNotListed) {
    const ScheduledTaskRecord original = seed("link-original");
    auto retried = retry_scheduled_task(project_, original.id, "link-retry-1", "why");
    ASSERT_TRUE(retried.has_value()) << retried.error().message();
    // A second project in the same database, with a linked pair of its own.
    execute("INSERT INTO projects (id, name, project_type, root_path, status, workflow_version, created_at, "
            "updated_at) SELECT 'other', name, project_type, root_path || '-other', status, workflow_version, "
            "created_at, updated_at FROM projects");
    // The second project gets two tasks of its own, so its link can refer to existing rows.
    execute("INSERT INTO tasks (id, project_id, stage, agent_role, status, idempotency_key, created_at) VALUES "
            "('o1', 'other', 'draft', 'write_agent', 'queued', 'o-key-1', 'x'), "
            "('o2', 'other', 'draft', 'write_agent', 'queued', 'o-key-2', 'x')");
    // Values are given by column position; the row ties o1 and o2 under project other.
    execute("INSERT INTO task_retry_links VALUES ('o1', 'o2', 'other', 'x')");

    Connection connection = connect();
    // Only this project's link is listed, even though the table holds two links.
    auto links = list_task_retry_links(connection, project_.project_id());
    ASSERT_TRUE(links.has_value()) << links.error().message();
    ASSERT_EQ(links->size(), 1U);
    EXPECT_EQ(links->front().original_task_id, original.id);
    EXPECT_EQ(links->front().retry_task_id, retried->id);
    EXPECT_EQ(links->front().reason, "why");
    // The original completed no artifacts, so its output artifact count is zero, not an error.
    EXPECT_EQ(task_output_artifact_count(connection, original.id).value_or(-1), 0);
}

}  // namespace
}  // namespace folioxen::testing
