// A stored row whose later column cannot be read (a BLOB where text or a
// number belongs) fails the read with a database error. The fields read
// before it are already built when that happens; they must be released, which
// the leak checker of the sanitizer build verifies when each test ends. The
// long texts put in the earlier columns live on the heap, so a field left
// behind shows up as a leak.

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "manuscript/artifacts.h"
#include "manuscript/editor.h"
#include "manuscript/versions.h"
#include "manuscript_fixture.h"

namespace folioxen {
namespace {

using testing::ManuscriptProjectTest;

const std::string long_text(200, 'x');

struct UnreadableRowCase {
    const char* name;
    // Spoils the draft's rows; ?1 is the draft's artifact id, ?2 a long text.
    const char* spoil_sql;
    std::function<Result<void>(const OpenedProject&, const std::string& draft_id)> read;
};

void PrintTo(const UnreadableRowCase& row_case, std::ostream* out) { *out << row_case.name; }

template <typename T>
Result<void> discard(Result<T> result) {
    if (!result) return fail(std::move(result).error());
    return {};
}

const UnreadableRowCase unreadable_row_cases[] = {
    {"ArtifactList", "UPDATE artifacts SET path = ?2, current_version = X'00' WHERE id = ?1",
     [](const OpenedProject& project, const std::string&) { return discard(list_artifacts(project)); }},
    {"VersionList", "UPDATE artifact_versions SET sha256 = ?2, created_at = X'00' WHERE artifact_id = ?1",
     [](const OpenedProject& project, const std::string& draft_id) {
         return discard(list_artifact_versions(project, draft_id));
     }},
    {"EditorArtifact", "UPDATE artifacts SET path = ?2, current_version = X'00' WHERE id = ?1",
     [](const OpenedProject& project, const std::string& draft_id) {
         return discard(get_editor_document(project, draft_id));
     }},
    {"LockedBlocks",
     "INSERT INTO locked_blocks (id, artifact_id, block_anchor, text_hash, locked_by_user_id, created_at) "
     "VALUES ('block-1', ?1, 'anchor', ?2, 'author', X'00')",
     [](const OpenedProject& project, const std::string& draft_id) -> Result<void> {
         Connection connection = TRY(open_connection(project.db_path));
         return discard(query_locked_blocks(connection, project.project_id(), draft_id));
     }},
};

class UnreadableRowTest : public ManuscriptProjectTest,
                          public ::testing::WithParamInterface<UnreadableRowCase> {};

TEST_P(UnreadableRowTest, FailsAsDatabaseErrorAndReleasesTheFieldsReadBeforeIt) {
    execute(GetParam().spoil_sql, {draft_id_, long_text});

    const Result<void> read = GetParam().read(project_, draft_id_);

    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::DatabaseFailure) << read.error().message();
}

INSTANTIATE_TEST_SUITE_P(ManuscriptReaders, UnreadableRowTest, ::testing::ValuesIn(unreadable_row_cases),
                         [](const ::testing::TestParamInfo<UnreadableRowCase>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace folioxen
