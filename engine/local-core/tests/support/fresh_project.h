#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "store/db.h"
#include "store/project.h"
#include "support/project_database.h"
#include "support/temp_folder.h"

namespace folioxen::testing {

// A project created without an outline as "<temporary folder>/project"; the
// folder, removed after the test, also holds whatever a test puts beside the
// project. Rows of other areas are put in place by SQL.
class FreshProjectTest : public ::testing::Test {
protected:
    explicit FreshProjectTest(CreateProjectRequest request) : request_(std::move(request)) {}

    void SetUp() override {
        auto created = create_project(folder_.path() / "project", request_);
        ASSERT_TRUE(created.has_value()) << created.error().message();
        project_ = std::move(*created);
    }

    Connection connect() const { return connect_to_project(project_); }

    // Runs one statement with bound values; fails the test on error.
    void execute(std::string_view sql, const SqlValues& values = {}) const {
        execute_in_project(project_, sql, values);
    }

    // The bytes of a file under the project root; empty when it cannot be read.
    std::string read_project_file(const std::filesystem::path& relative) const {
        std::ifstream stream(project_.root / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    TempFolder folder_;
    OpenedProject project_;

private:
    CreateProjectRequest request_;
};

}  // namespace folioxen::testing
