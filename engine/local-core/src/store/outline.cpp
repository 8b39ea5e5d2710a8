/*
 * Reads a project's chapters and sections from its database and turns them into JSON records for
 * the page. Each RecordSchema specialisation pairs JSON keys with record fields, and to_json hands
 * the record to write_json_record. The list functions open a connection for the call and fill each
 * record from row columns by position.
 */
#include "store/outline.h"

#include <tuple>

#include "base/json_record.h"
#include "store/db.h"

namespace folioxen {

template <>
struct RecordSchema<ChapterRecord> {
    using Record = ChapterRecord;
    static constexpr auto keys = std::tuple{
        field("chapterId", &Record::chapter_id),
        field("title", &Record::title),
        field("targetWords", &Record::target_words),
        field("currentWords", &Record::current_words),
        field("status", &Record::status),
    };
};

void to_json(Json& json, const ChapterRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<SectionRecord> {
    using Record = SectionRecord;
    static constexpr auto keys = std::tuple{
        field("sectionId", &Record::section_id),
        field("chapterId", &Record::chapter_id),
        field("heading", &Record::heading),
        field("status", &Record::status),
        field("artifactId", &Record::artifact_id),
    };
};

void to_json(Json& json, const SectionRecord& record) {
    write_json_record(json, record);
}

Result<std::vector<ChapterRecord>> list_chapters(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    // COALESCE turns a NULL target_words into 0, so a chapter without a target reports targetWords
    // 0. Rows come in chapter_no order.
    return query_rows(connection,
                      "SELECT id, title, COALESCE(target_words, 0), current_words, stage_status "
                      "FROM chapters WHERE project_id = ?1 ORDER BY chapter_no",
                      {project.project_id()}, [](const Statement& row) -> Result<ChapterRecord> {
                          ChapterRecord chapter;
                          chapter.chapter_id = TRY(row.text(0));
                          chapter.title = TRY(row.text(1));
                          chapter.target_words = TRY(row.integer(2));
                          chapter.current_words = TRY(row.integer(3));
                          chapter.status = TRY(row.text(4));
                          return chapter;
                      });
}

Result<std::vector<SectionRecord>> list_sections(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    // sections carry no project_id, so the join to chapters filters by project. Rows come in
    // chapter order, then sort_order within a chapter.
    return query_rows(connection,
                      "SELECT s.id, s.chapter_id, s.heading, s.status, s.current_artifact_id "
                      "FROM sections s JOIN chapters c ON c.id = s.chapter_id "
                      "WHERE c.project_id = ?1 ORDER BY c.chapter_no, s.sort_order",
                      {project.project_id()}, [](const Statement& row) -> Result<SectionRecord> {
                          SectionRecord section;
                          section.section_id = TRY(row.text(0));
                          section.chapter_id = TRY(row.text(1));
                          section.heading = TRY(row.text(2));
                          section.status = TRY(row.text(3));
                          // current_artifact_id may be NULL, so it is read as optional text.
                          section.artifact_id = TRY(row.optional_text(4));
                          return section;
                      });
}

}  // namespace folioxen
