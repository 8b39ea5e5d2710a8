// Two processes save one artifact at the same time; afterwards every committed
// version's snapshot must hold exactly the text its save sent, and the current
// file must be the newest committed text (or the text of a save that reported
// failure and kept a recovery draft).

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/ids.h"
#include "manuscript/artifact_write.h"
#include "manuscript/editor.h"
#include "manuscript/manuscript_fixture.h"

namespace folioxen {
namespace {

using testing::ManuscriptProjectTest;

// Two writers make 200 saves in all; each save's text is unique, which lets a set count the
// failures.
constexpr int saves_per_writer = 100;

// One writer's loop: read the document, save a text of its own on the version
// it read. Each outcome is one JSON line in `log`.
void run_writer(const OpenedProject& project, const std::string& artifact_id, int writer,
                const std::filesystem::path& log) {
    // Each child writes its own log, so the two processes never interleave lines.
    std::ofstream out(log);
    for (int save = 0; save < saves_per_writer; ++save) {
        const std::string text = fmt::format("writer {} save {}\n", writer, save);
        Json outcome = {{"text", text}};
        auto document = get_editor_document(project, artifact_id);
        if (!document) {
            outcome["error"] = document.error().message();
        } else {
            // The save is based on the version just read; if the other writer committed in
            // between, it may be refused, and that refusal is logged as an error.
            auto saved = save_editor_draft(project, SaveEditorDraftRequest{artifact_id, document->current_version_no,
                                                                           text, {}});
            if (saved) outcome["version"] = saved->version_no;
            else outcome["error"] = saved.error().message();
        }
        out << outcome.dump() << '\n';
    }
}

TEST_F(ManuscriptProjectTest, TwoProcessesSavingOneArtifactKeepEveryCommittedTextIntact) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<pid_t> writers;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            run_writer(project_, draft_id_, writer, folder_ / fmt::format("writer-{}.jsonl", writer));
            // _Exit ends the child without running destructors or exit handlers, so the fixture
            // state it copied from the parent is not torn down twice.
            std::_Exit(0);
        }
        writers.push_back(child);
    }
    for (const pid_t child : writers) {
        int status = 0;
        // Every child is reaped, and any abnormal or nonzero exit fails the test before the logs
        // are read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::map<std::int64_t, std::string> accepted;  // version -> text
    std::set<std::string> failed;
    std::map<std::string, int> errors;
    for (int writer = 0; writer < 2; ++writer) {
        std::ifstream log(folder_ / fmt::format("writer-{}.jsonl", writer));
        for (std::string line; std::getline(log, line);) {
            const Json outcome = Json::parse(line);
            if (outcome.contains("version")) {
                // A version number answered to two saves would mean two saves claimed the same
                // commit.
                EXPECT_TRUE(accepted.emplace(outcome["version"].get<std::int64_t>(), outcome["text"]).second)
                    << "two saves answered version " << outcome["version"];
            } else {
                failed.insert(outcome["text"].get<std::string>());
                // Errors are grouped by their first 40 characters for the summary printed at the
                // end.
                ++errors[outcome["error"].get<std::string>().substr(0, 40)];
            }
        }
    }
    // Every save must have logged exactly one outcome: accepted or failed.
    ASSERT_EQ(accepted.size() + failed.size(), 2u * saves_per_writer);

    Connection connection = connect();
    using Row = std::pair<std::int64_t, std::string>;
    // Versions above 1 are the ones the writers could have made, and each must match one accepted
    // answer.
    const auto versions = query_rows(connection,
                                     "SELECT version_no, sha256 FROM artifact_versions WHERE artifact_id = ?1 "
                                     "AND version_no > 1 ORDER BY version_no",
                                     {draft_id_}, [](const Statement& row) -> Result<Row> {
                                         return Row(TRY(row.integer(0)), TRY(row.text(1)));
                                     });
    ASSERT_TRUE(versions) << versions.error().message();
    const auto recovered = query_rows(connection,
                                      "SELECT content_sha256 FROM editor_save_recovery_drafts WHERE artifact_id = ?1",
                                      {draft_id_}, [](const Statement& row) { return row.text(0); });
    ASSERT_TRUE(recovered) << recovered.error().message();
    const std::set<std::string> recovered_hashes(recovered->begin(), recovered->end());
    // Each failed save must have left a recovery draft holding the hash of its text.
    for (const std::string& text : failed) {
        EXPECT_TRUE(recovered_hashes.contains(sha256_hex(text))) << "no recovery draft for a failed save: " << text;
    }
    const Uuid artifact_id = *parse_uuid_for_db(draft_id_);
    ASSERT_EQ(versions->size(), accepted.size()) << "every committed version was answered to one save";
    for (const auto& [version, sha256] : *versions) {
        ASSERT_TRUE(accepted.contains(version)) << version;
        // The snapshot must hold exactly the text whose save got this version, and the stored hash
        // must match it.
        const std::string snapshot = read_file(artifact_snapshot_path(artifact_id, version));
        EXPECT_EQ(snapshot, accepted[version]) << "version " << version;
        EXPECT_EQ(sha256_hex(snapshot), sha256) << "version " << version;
    }

    const auto document = get_editor_document(project_, draft_id_);
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(sha256_hex(document->content), document->sha256);
    // With no accepted save, the current file should still hold the fixture's default draft text.
    const std::string newest = accepted.empty() ? std::string(testing::default_draft_text) : accepted.rbegin()->second;
    // The current file may differ from the newest accepted text only if it holds the text of a
    // failed save.
    if (document->content != newest) {
        EXPECT_TRUE(failed.contains(document->content)) << "current file: " << document->content;
    }

    // Timing and the error counts are only printed, never asserted.
    std::printf("two writers, %d saves each: %zu accepted, %zu refused or failed in %.2f s\n", saves_per_writer,
                accepted.size(), failed.size(), seconds);
    for (const auto& [error, count] : errors) std::printf("  %4d x %s...\n", count, error.c_str());
}

}  // namespace
}  // namespace folioxen
