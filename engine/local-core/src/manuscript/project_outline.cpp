/*
 * Seeds a new project's database with a first chapter and its sections, and writes the first
 * section's draft as a versioned artifact. It then links section 1 to that draft.
 * initialize_project_outline checks the title and count before it writes anything. It uses one
 * connection for the inserts, whose lifetime ends with its block before the artifact write, and a
 * second connection for the link. create_project_with_outline runs it after create_project when an
 * outline is given.
 */
#include "manuscript/project_outline.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "manuscript/artifact_write.h"
#include "store/db.h"

namespace folioxen {

namespace {

constexpr std::int64_t max_initial_section_count = 24;
constexpr std::string_view first_draft_path = "artifacts/chapter-1/section-1-draft.md";

}  // namespace

Result<void> initialize_project_outline(const OpenedProject& project, std::string_view chapter_title,
                                        std::int64_t section_count) {
    // A title of only white space trims to empty and is refused.
    const std::string title(trim_unicode_white_space(chapter_title));
    if (title.empty())
        return fail(LocalCoreError::invalid_local_command_request("initial chapter title cannot be empty"));
    if (section_count < 1 || section_count > max_initial_section_count)
        return fail(
            LocalCoreError::invalid_local_command_request("initial section count must be between 1 and 24"));

    // Each statement runs on its own: rows written before a failure stay, and
    // INSERT OR IGNORE makes a repeated outline harmless.
    {
        Connection connection = TRY(open_connection(project.db_path));
        TRY(connection.execute(
            "INSERT OR IGNORE INTO chapters (id, project_id, chapter_no, title, stage, stage_status, target_words, "
            "current_words, locked) VALUES ('chapter-1', ?1, 1, ?2, 'chapter_plan', 'not_started', ?3, 0, 0)",
            {project.project_id(), title, project.manifest.target_words.value_or(0)}));
        for (std::int64_t number = 1; number <= section_count; ++number) {
            // Section 3, for example, gets id "section-3", sort_order 3, and a heading starting
            // "1.3" followed by the fixed placeholder text.
            TRY(connection.execute(
                "INSERT OR IGNORE INTO sections (id, chapter_id, sort_order, heading, status, current_artifact_id) "
                "VALUES (?1, 'chapter-1', ?2, ?3, 'not_started', NULL)",
                {fmt::format("section-{}", number), number, fmt::format("1.{} 待撰写分节", number)}));
        }
    }

    // The draft opens with the chapter title as a top-level heading, followed by the same "1.1"
    // heading that section-1 carries.
    const std::string contents = fmt::format("# {}\n\n## 1.1 待撰写分节\n\n", title);
    const ArtifactVersionRecord draft = TRY(write_artifact_with_mode(
        project, ArtifactWriteRequest{first_draft_path, "draft", contents, std::nullopt, std::nullopt}));

    // A new connection is opened after the write. If the update fails, the draft stays stored but
    // is not linked.
    Connection connection = TRY(open_connection(project.db_path));
    TRY(connection.execute("UPDATE sections SET current_artifact_id = ?1 WHERE id = 'section-1'",
                           {draft.artifact_id.to_string()}));
    return {};
}

Result<OpenedProject> create_project_with_outline(const std::filesystem::path& folder,
                                                  const CreateProjectRequest& request,
                                                  const std::optional<InitialOutline>& outline) {
    OpenedProject project = TRY(create_project(folder, request));
    // A failed outline returns its error, while the project created just before it remains on
    // disk.
    if (outline) TRY(initialize_project_outline(project, outline->chapter_title, outline->section_count));
    return project;
}

}  // namespace folioxen
