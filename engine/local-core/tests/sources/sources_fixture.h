/*
 * Gives source-import tests a fresh professional-book project, built through FreshProjectTest,
 * plus an inbox folder under the test folder where files are written before import. A test writes
 * bytes with write_inbox_file, runs import_sources_for_command on the fixture's project through
 * import, then reads back the database with texts or chunk_rows, each of which opens its own
 * connection.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "sources/source_import.h"
#include "store/db.h"
#include "store/project.h"
#include "support/fresh_project.h"

namespace folioxen::testing {

// A fresh project without an outline, and an "inbox" folder beside it for
// the files a test imports.
class SourcesProjectTest : public FreshProjectTest {
protected:
    SourcesProjectTest()
        : FreshProjectTest({.name = "Sources",
                            .project_type = ProjectType::ProfessionalBook,
                            .target_words = std::nullopt,
                            .time_boundary = std::nullopt}) {}

    void SetUp() override {
        FreshProjectTest::SetUp();
        // A fatal failure in the base setup leaves no project folder to build on, so the inbox is
        // not created.
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(inbox());
    }

    std::filesystem::path inbox() const { return folder_.path() / "inbox"; }

    std::filesystem::path write_inbox_file(std::string_view name, std::string_view bytes) {
        const std::filesystem::path path = inbox() / name;
        // The path is returned even when the write fails; the EXPECT records the failure without
        // stopping the test.
        auto written = atomic_write_bytes(path, bytes);
        EXPECT_TRUE(written.has_value()) << written.error().message();
        return path;
    }

    ImportSourcesCommandResult import(std::vector<std::filesystem::path> paths,
                                      std::optional<SourceSendPolicy> policy = std::nullopt,
                                      MarkSourceDependentsStale mark_stale = nullptr) {
        auto result = import_sources_for_command(project_, {.paths = std::move(paths), .send_policy = policy},
                                                 mark_stale);
        EXPECT_TRUE(result.has_value()) << result.error().message();
        // On failure an empty result is returned, so the caller's checks fail on the content
        // rather than on a missing value.
        return result ? std::move(*result) : ImportSourcesCommandResult{};
    }

    // Every text of the first column the query answers, in its order.
    std::vector<std::string> texts(std::string_view sql, const SqlValues& values = {}) const {
        Connection connection = connect();
        auto rows = query_rows(connection, sql, values, [](const Statement& row) { return row.text(0); });
        EXPECT_TRUE(rows.has_value()) << rows.error().message();
        return rows ? *rows : std::vector<std::string>{};
    }

    // The index as "source|ordinal|locator|text" lines, in a fixed order.
    std::vector<std::string> chunk_rows() const {
        // Ordering by source and then ordinal keeps the list the same from run to run, so tests
        // can compare it whole.
        return texts("SELECT source_id || '|' || ordinal || '|' || start_locator || '|' || text_content || '|' || "
                     "id || '|' || text_hash FROM source_chunks ORDER BY source_id, ordinal");
    }

};

}  // namespace folioxen::testing
