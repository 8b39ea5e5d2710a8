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
#include "support/temp_folder.h"

namespace folioxen::testing {

// A fresh project without an outline, and an "inbox" folder beside it for
// the files a test imports.
class SourcesProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = create_project(folder_.path() / "project", CreateProjectRequest{.name = "Sources"});
        ASSERT_TRUE(created.has_value()) << created.error().message();
        project_ = std::move(*created);
        std::filesystem::create_directories(inbox());
    }

    std::filesystem::path inbox() const { return folder_.path() / "inbox"; }

    std::filesystem::path write_inbox_file(std::string_view name, std::string_view bytes) {
        const std::filesystem::path path = inbox() / name;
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
        return result ? std::move(*result) : ImportSourcesCommandResult{};
    }

    Connection connect() const {
        auto connection = open_connection(project_.db_path);
        EXPECT_TRUE(connection.has_value());
        return std::move(*connection);
    }

    void execute(std::string_view sql, const SqlValues& values = {}) const {
        Connection connection = connect();
        auto changed = connection.execute(sql, values);
        ASSERT_TRUE(changed.has_value()) << changed.error().message();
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
        return texts("SELECT source_id || '|' || ordinal || '|' || start_locator || '|' || text_content || '|' || "
                     "id || '|' || text_hash FROM source_chunks ORDER BY source_id, ordinal");
    }

    TempFolder folder_;
    OpenedProject project_;
};

}  // namespace folioxen::testing
