/*
 * Gives manuscript tests a project in its own temporary folder, created with a one-chapter outline
 * titled "Ch", plus small helpers that run SQL against it and read its files. SetUp builds the
 * folder name from the process id and the running test's name, wipes any leftover, creates the
 * project and records the single artifact the outline produced as draft_id_. TearDown deletes the
 * folder again. The helpers use project_ and draft_id_, so they depend on SetUp having passed its
 * assertions.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "manuscript/artifacts.h"
#include "manuscript/project_outline.h"
#include "store/db.h"
#include "store/project.h"
#include "support/project_database.h"

namespace folioxen::testing {

// A project made for one test in a fresh temporary folder, removed afterwards,
// with the default outline of chapter "Ch": its first section draft is the
// artifact `draft_id`.
class ManuscriptProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep folders apart when tests or concurrent runs share the
        // temp directory. For example, pid 4242 running ListsEveryVersionOldestFirst gets
        // folioxen-manuscript-4242-ListsEveryVersionOldestFirst.
        folder_ = std::filesystem::temp_directory_path() /
                  ("folioxen-manuscript-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything an earlier run left under the same name, so project creation starts from
        // an empty folder.
        std::filesystem::remove_all(folder_);
        auto created = create_project_with_outline(folder_ / "project",
                                                   CreateProjectRequest{
                                                       .name = "Manuscript",
                                                       .project_type = ProjectType::ProfessionalBook,
                                                       .target_words = std::nullopt,
                                                       .time_boundary = std::nullopt,
                                                   },
                                                   InitialOutline{.chapter_title = "Ch"});
        // A fatal failure here ends SetUp, and gtest then skips the test body, so the members set
        // below are never used unset.
        ASSERT_TRUE(created.has_value()) << created.error().message();
        project_ = std::move(*created);
        auto artifacts = list_artifacts(project_);
        ASSERT_TRUE(artifacts.has_value()) << artifacts.error().message();
        // The one-chapter default outline makes exactly one artifact, the first section's draft,
        // so the front of the list is that draft.
        ASSERT_EQ(artifacts->size(), 1U);
        draft_id_ = artifacts->front().artifact_id;
    }

    // Runs even when SetUp failed, removing whatever part of the folder was made.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    Connection connect() { return connect_to_project(project_); }

    // Runs one statement with bound values; fails the test on error.
    void execute(std::string_view sql, const SqlValues& values = {}) { execute_in_project(project_, sql, values); }

    // Locks a block on the fixture's draft. The text hash is derived from the id, so id "b1"
    // stores "hash-b1", giving each row a distinct, predictable hash.
    void insert_locked_block(std::string_view id, std::string_view anchor, std::string_view created_at) {
        execute("INSERT INTO locked_blocks (id, artifact_id, block_anchor, text_hash, locked_by_user_id, created_at) "
                "VALUES (?1, ?2, ?3, ?4, 'author', ?5)",
                {id, draft_id_, anchor, std::string("hash-") + std::string(id), created_at});
    }

    // Reads a file relative to the project root as raw bytes. A file that cannot be opened gives
    // an empty range, so the result is an empty string rather than a failure.
    std::string read_file(const std::filesystem::path& relative) const {
        std::ifstream stream(project_.root / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    // Caches the id in project_id_ so the returned reference stays valid after the call.
    const std::string& project_id_text() {
        project_id_ = project_.project_id();
        return project_id_;
    }

    std::filesystem::path folder_;
    OpenedProject project_;
    std::string draft_id_;
    std::string project_id_;
};

// The first section draft the default outline writes for chapter "Ch".
inline constexpr std::string_view default_draft_text = "# Ch\n\n## 1.1 待撰写分节\n\n";

}  // namespace folioxen::testing
