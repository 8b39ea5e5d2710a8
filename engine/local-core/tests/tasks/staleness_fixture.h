/*
 * Gives staleness tests a way to stage the rows a source import leaves behind and then run the
 * propagation. Sources and artifact-to-source dependencies are inserted directly as SQL rows with
 * fixed timestamps. The tests insert sources and dependencies first and then call `propagate`.
 * `propagate` runs `mark_source_dependents_stale` in an immediate transaction of its own, which
 * commits only when every step succeeds, and returns the number it reports. `propagate_ok` turns
 * an error into a test failure.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "store/db.h"
#include "tasks/staleness.h"
#include "tasks/task_fixture.h"

namespace folioxen::testing {

// Sources and dependencies inserted as the source import would leave them,
// and the propagation run in a committed transaction of the test's own.
class StalenessTest : public TaskPipelineTest {
protected:
    // The source is stored with a fixed hash, as parsed, as local_only, and at the path
    // sources/<id>.md.
    void insert_source(std::string_view source_id) {
        execute("INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, send_policy, "
                "created_at, updated_at) VALUES (?1, ?2, ?3, 'md', 'hash', 'parsed', 'local_only', "
                "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
                {source_id, project_.project_id(), "sources/" + std::string(source_id) + ".md"});
    }

    // Only inserts the link row. Nothing here checks that the artifact or the source exists.
    void insert_dependency(std::string_view artifact_id, std::string_view source_id) {
        execute("INSERT INTO artifact_source_dependencies (artifact_id, source_id, created_at) "
                "VALUES (?1, ?2, '2026-01-01T00:00:00Z')",
                {artifact_id, source_id});
    }

    // Each TRY returns early on error before `commit`. The failing-event test relies on nothing
    // from that run remaining afterwards.
    Result<std::int64_t> propagate(std::string_view source_id) {
        Connection connection = connect();
        // In SQLite terms, an immediate transaction takes the write lock when it begins rather
        // than on its first write.
        Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
        const std::int64_t count = TRY(mark_source_dependents_stale(connection, source_id));
        TRY(transaction.commit());
        return count;
    }

    // Returns -1 on failure, a value the count of marked artifacts cannot take.
    std::int64_t propagate_ok(std::string_view source_id) {
        auto count = propagate(source_id);
        EXPECT_TRUE(count.has_value()) << count.error().message();
        return count.value_or(-1);
    }
};

}  // namespace folioxen::testing
