#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "store/db.h"
#include "store/project.h"
#include "support/temp_folder.h"

namespace folioxen::testing {

// A fresh project without an outline in a temporary folder, removed after the
// test, with helpers to put rows and files in place.
class CareProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = create_project(folder_.path() / "project", CreateProjectRequest{
                                                                      .name = "Care 项目",
                                                                      .project_type = ProjectType::HistoryBook,
                                                                      .target_words = std::nullopt,
                                                                      .time_boundary = std::nullopt,
                                                                      .initial_chapter_title = std::nullopt,
                                                                      .initial_section_count = std::nullopt,
                                                                  });
        ASSERT_TRUE(created.has_value()) << created.error().message();
        project_ = std::move(*created);
    }

    Connection connect() {
        auto connection = open_connection(project_.db_path);
        EXPECT_TRUE(connection.has_value()) << connection.error().message();
        return std::move(*connection);
    }

    // Runs one statement with bound values; fails the test on error.
    void execute(std::string_view sql, const SqlValues& values = {}) {
        Connection connection = connect();
        auto changed = connection.execute(sql, values);
        ASSERT_TRUE(changed.has_value()) << changed.error().message() << "\n" << sql;
    }

    std::int64_t count(std::string_view sql, const SqlValues& values = {}) {
        Connection connection = connect();
        return query_single_i64(connection, sql, values).value().value_or(-1);
    }

    // Writes a file under the project root, creating its folders.
    void write(std::string_view relative_path, std::string_view bytes) {
        ASSERT_TRUE(atomic_write_bytes(project_.root / relative_path, bytes).has_value()) << relative_path;
    }

    const std::filesystem::path& scratch() const { return folder_.path(); }

    TempFolder folder_;
    OpenedProject project_;
};

}  // namespace folioxen::testing
