#include "store/outline.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "manuscript/artifact_write.h"
#include "store/db.h"

namespace folioxen {

namespace {

constexpr std::int64_t max_initial_section_count = 24;
constexpr std::string_view first_draft_path = "artifacts/chapter-1/section-1-draft.md";

Json optional_text_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

void to_json(Json& json, const ChapterRecord& record) {
    json = Json{
        {"chapterId", record.chapter_id},
        {"title", record.title},
        {"targetWords", record.target_words},
        {"currentWords", record.current_words},
        {"status", record.status},
    };
}

void to_json(Json& json, const SectionRecord& record) {
    json = Json{
        {"sectionId", record.section_id},
        {"chapterId", record.chapter_id},
        {"heading", record.heading},
        {"status", record.status},
        {"artifactId", optional_text_json(record.artifact_id)},
    };
}

Result<std::vector<ChapterRecord>> list_chapters(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_rows(connection,
                      "SELECT id, title, COALESCE(target_words, 0), current_words, stage_status "
                      "FROM chapters WHERE project_id = ?1 ORDER BY chapter_no",
                      {project.project_id()}, [](const Statement& row) -> Result<ChapterRecord> {
                          return ChapterRecord{TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2)),
                                               TRY(row.integer(3)), TRY(row.text(4))};
                      });
}

Result<std::vector<SectionRecord>> list_sections(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_rows(connection,
                      "SELECT s.id, s.chapter_id, s.heading, s.status, s.current_artifact_id "
                      "FROM sections s JOIN chapters c ON c.id = s.chapter_id "
                      "WHERE c.project_id = ?1 ORDER BY c.chapter_no, s.sort_order",
                      {project.project_id()}, [](const Statement& row) -> Result<SectionRecord> {
                          return SectionRecord{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)),
                                               TRY(row.text(3)), TRY(row.optional_text(4))};
                      });
}

Result<void> initialize_project_outline(const OpenedProject& project, std::string_view chapter_title,
                                        std::int64_t section_count) {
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
            TRY(connection.execute(
                "INSERT OR IGNORE INTO sections (id, chapter_id, sort_order, heading, status, current_artifact_id) "
                "VALUES (?1, 'chapter-1', ?2, ?3, 'not_started', NULL)",
                {fmt::format("section-{}", number), number, fmt::format("1.{} 待撰写分节", number)}));
        }
    }

    const std::string contents = fmt::format("# {}\n\n## 1.1 待撰写分节\n\n", title);
    const ArtifactVersionRecord draft = TRY(write_artifact_with_mode(
        project, ArtifactWriteRequest{first_draft_path, "draft", contents, std::nullopt, std::nullopt}));

    Connection connection = TRY(open_connection(project.db_path));
    TRY(connection.execute("UPDATE sections SET current_artifact_id = ?1 WHERE id = 'section-1'",
                           {draft.artifact_id.to_string()}));
    return {};
}

}  // namespace folioxen
