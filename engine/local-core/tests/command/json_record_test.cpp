/*
 * Checks the readers that turn a parsed JSON value into a typed payload record or into the request
 * envelope. Both readers are wrapped as one Reader type that keeps only success or the error text.
 * A table of ReadCase rows then pairs each reader with input text and the exact error expected, or
 * none. A second test reads records and checks that field values arrive exactly as sent, without
 * trimming or rule checks.
 */
#include "base/json_record.h"

#include <functional>

#include <gtest/gtest.h>

#include "command/local_command.h"
#include "command/payloads.h"

namespace folioxen {
namespace {

using ReadOutcome = std::expected<void, std::string>;
using Reader = std::function<ReadOutcome(const Json&)>;

// Wraps read_json_record for one record type as a Reader. The record is dropped and only success
// or the error text is kept, so different record types share one case table.
template <typename Record>
Reader reader_of() {
    return [](const Json& json) -> ReadOutcome {
        auto record = read_json_record<Record>(json);
        if (!record) return std::unexpected(record.error());
        return {};
    };
}

// The same wrapper for the request envelope reader.
Reader envelope_reader() {
    return [](const Json& json) -> ReadOutcome {
        auto request = read_local_command_request(json);
        if (!request) return std::unexpected(request.error());
        return {};
    };
}

// json is kept as text and parsed in the loop, so each input is written as it would arrive.
struct ReadCase {
    std::string_view label;
    Reader read;
    std::string_view json;
    std::string_view error;  // empty: the value reads
};

// A record reads from an object or from an array in field order. An array may leave off a trailing
// defaulted field, but an optional field must still appear, even as null. Integers must be exact
// i64 values: 12000.0 and 1e4 are floats, reported as 12000.0 and 10000.0, and
// 9223372036854775808, one past the maximum, is an invalid value. A type error is reported before
// a missing field, missing fields come in record order, and value sets match exact case.
TEST(JsonRecordReader, AcceptsAndRefusesByTheRecordRules) {
    // A defaulted list may be absent but not null, while an optional field's null reads as absent.
    // A payload that is null, a boolean or a number is refused with the record type named.
    const std::vector<ReadCase> cases = {
        // The envelope: object and array forms.
        {"command only", envelope_reader(), R"({"command":"list_projects"})", ""},
        {"extra key ignored", envelope_reader(), R"({"command":"x","projectId":{"deep":[1]}})", ""},
        {"null paths", envelope_reader(), R"({"command":"x","projectPath":null,"searchRoot":null})", ""},
        {"array of three", envelope_reader(), R"(["x",null,null])", ""},
        {"array of four", envelope_reader(), R"(["x","/p","/s",{"a":1}])", ""},
        {"array of one", envelope_reader(), R"(["x"])",
         "invalid length 1, expected struct LocalCommandRequest with 4 elements"},
        {"empty array", envelope_reader(), R"([])",
         "invalid length 0, expected struct LocalCommandRequest with 4 elements"},
        {"array of five", envelope_reader(), R"(["x",null,null,null,1])",
         "invalid length 5, expected fewer elements in array"},
        {"number", envelope_reader(), "5", "invalid type: integer `5`, expected struct LocalCommandRequest"},
        {"null", envelope_reader(), "null", "invalid type: null, expected struct LocalCommandRequest"},
        {"text", envelope_reader(), R"("list_projects")",
         R"(invalid type: string "list_projects", expected struct LocalCommandRequest)"},
        {"no command", envelope_reader(), R"({"projectPath":"/p"})", "missing field `command`"},
        {"keys are case-sensitive", envelope_reader(), R"({"Command":"x"})", "missing field `command`"},
        {"command not text", envelope_reader(), R"({"command":5})", "invalid type: integer `5`, expected a string"},
        {"null command", envelope_reader(), R"({"command":null})", "invalid type: null, expected a string"},
        {"path not text", envelope_reader(), R"({"command":"x","projectPath":true})",
         "invalid type: boolean `true`, expected a string"},
        {"array element typed", envelope_reader(), R"(["x",7,null])", "invalid type: integer `7`, expected a string"},

        // Integers are 64-bit signed, and only integers.
        {"integer", reader_of<CreateTestProjectCommandPayload>(), R"({"rootPath":"/t","targetWords":12000})", ""},
        {"smallest i64", reader_of<CreateTestProjectCommandPayload>(),
         R"({"rootPath":"/t","targetWords":-9223372036854775808})", ""},
        {"fraction", reader_of<CreateTestProjectCommandPayload>(), R"({"rootPath":"/t","targetWords":12000.0})",
         "invalid type: floating point `12000.0`, expected i64"},
        {"exponent", reader_of<CreateTestProjectCommandPayload>(), R"({"rootPath":"/t","targetWords":1e4})",
         "invalid type: floating point `10000.0`, expected i64"},
        {"above i64", reader_of<CreateTestProjectCommandPayload>(),
         R"({"rootPath":"/t","targetWords":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"integer as text", reader_of<CreateTestProjectCommandPayload>(), R"({"rootPath":"/t","targetWords":"5"})",
         R"(invalid type: string "5", expected i64)"},

        // Required, optional and defaulted keys.
        {"optional null", reader_of<CreateTestProjectCommandPayload>(),
         R"({"rootPath":"/t","name":null,"projectType":null,"targetWords":null})", ""},
        {"required missing", reader_of<CreateTestProjectCommandPayload>(), R"({"name":"n"})",
         "missing field `rootPath`"},
        {"path not text", reader_of<CreateTestProjectCommandPayload>(), R"({"rootPath":5})",
         "invalid type: integer `5`, expected path string"},
        {"type error before missing key", reader_of<CreateTestProjectCommandPayload>(), R"({"targetWords":1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {"first missing in record order", reader_of<UpdateProjectSettingsRequest>(), R"({"notes":"x"})",
         "missing field `name`"},
        {"second missing", reader_of<UpdateProjectSettingsRequest>(), R"({"name":"n"})",
         "missing field `projectType`"},
        {"settings array of four", reader_of<UpdateProjectSettingsRequest>(), R"(["n","history_book",null,null])", ""},
        {"settings array of two", reader_of<UpdateProjectSettingsRequest>(), R"(["n","history_book"])",
         "invalid length 2, expected struct UpdateProjectSettingsRequest with 4 elements"},
        {"required null", reader_of<DeliveryReadinessCommandPayload>(), R"({"chapterIds":null})",
         "invalid type: null, expected a sequence"},
        {"empty list", reader_of<DeliveryReadinessCommandPayload>(), R"({"chapterIds":[]})", ""},
        {"list element typed", reader_of<DeliveryReadinessCommandPayload>(), R"({"chapterIds":["c1",2]})",
         "invalid type: integer `2`, expected a string"},
        {"boolean typed", reader_of<CreateProjectBackupRequest>(), R"({"includeManagedSources":"yes"})",
         R"(invalid type: string "yes", expected a boolean)"},
        {"defaulted absent", reader_of<SaveEditorDraftRequest>(),
         R"({"artifactId":"a","baseVersionNo":1,"contents":"x"})", ""},
        {"defaulted null refused", reader_of<SaveEditorDraftRequest>(),
         R"({"artifactId":"a","baseVersionNo":1,"contents":"x","acknowledgedLockedBlockIds":null})",
         "invalid type: null, expected a sequence"},
        {"defaulted left off the array", reader_of<SaveEditorDraftRequest>(), R"(["a",1,"x"])", ""},
        {"optional element must be there", reader_of<SearchProjectCommandPayload>(), R"(["q"])",
         "invalid length 1, expected struct SearchProjectCommandPayload with 2 elements"},
        {"optional element null", reader_of<SearchProjectCommandPayload>(), R"(["q",null])", ""},
        {"one-key record, singular", reader_of<TaskIdCommandPayload>(), "[]",
         "invalid length 0, expected struct TaskIdCommandPayload with 1 element"},
        {"payload null", reader_of<TaskIdCommandPayload>(), "null",
         "invalid type: null, expected struct TaskIdCommandPayload"},
        {"payload boolean", reader_of<SearchProjectCommandPayload>(), "false",
         "invalid type: boolean `false`, expected struct SearchProjectCommandPayload"},
        {"payload float", reader_of<ProjectActivityCommandPayload>(), "2.5",
         "invalid type: floating point `2.5`, expected struct ProjectActivityCommandPayload"},
        {"all keys optional, empty object", reader_of<ProjectActivityCommandPayload>(), "{}", ""},

        // Value sets.
        {"project type", reader_of<UpdateProjectSettingsRequest>(), R"({"name":"n","projectType":"paper_reserved"})",
         ""},
        {"project type case", reader_of<UpdateProjectSettingsRequest>(),
         R"({"name":"n","projectType":"Professional_book"})",
         "unknown variant `Professional_book`, expected one of `professional_book`, `history_book`, "
         "`research_report`, `paper_reserved`"},
        {"project type not text", reader_of<UpdateProjectSettingsRequest>(), R"({"name":"n","projectType":1})",
         "invalid type: integer `1`, expected enum ProjectType"},
        {"send policy", reader_of<ImportSourcesCommandPayload>(), R"({"paths":["/a.md"],"sendPolicy":"LOCAL_ONLY"})",
         "unknown variant `LOCAL_ONLY`, expected one of `allow_send`, `deny_send`, `local_only`"},
        {"send policy absent", reader_of<ImportSourcesCommandPayload>(), R"({"paths":[]})", ""},
    };
    // When a case should read, outcome.error() is streamed only on failure, that is only when
    // there is an error to show. ASSERT stops at the first case that wrongly reads.
    for (const ReadCase& c : cases) {
        const ReadOutcome outcome = c.read(Json::parse(c.json));
        if (c.error.empty()) {
            EXPECT_TRUE(outcome.has_value()) << c.label << ": " << outcome.error();
        } else {
            ASSERT_FALSE(outcome.has_value()) << c.label;
            EXPECT_EQ(outcome.error(), c.error) << c.label;
        }
    }
}

// The trailing space in the command, the relative ./p, a -5 target and an empty timeBoundary all
// come through unchanged. The refusals of such values in the dispatch tests come from the
// commands, not from reading.
TEST(JsonRecordReader, KeepsValuesExactlyAsReceived) {
    auto request = read_local_command_request(Json::parse(R"(["open_project ","./p",null])"));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->command, "open_project ");
    EXPECT_EQ(request->project_path, "./p");
    // A null searchRoot reads as an absent optional, and the payload left off the three-element
    // array reads as JSON null.
    EXPECT_FALSE(request->search_root.has_value());
    EXPECT_TRUE(request->payload.is_null());

    auto with_payload = read_local_command_request(Json::parse(R"({"command":"x","payload":[1,{"b":null}]})"));
    ASSERT_TRUE(with_payload.has_value());
    EXPECT_EQ(with_payload->payload, Json::parse(R"([1,{"b":null}])"));

    auto created = read_json_record<CreateTestProjectCommandPayload>(Json::parse(
        R"({"rootPath":"rel/t1","name":"  书  ","projectType":"history_book","targetWords":-5,
            "timeBoundary":"","initialChapterTitle":" 第一章 ","initialSectionCount":24,"extra":[1]})"));
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_EQ(created->root_path, std::filesystem::path("rel/t1"));
    EXPECT_EQ(created->name, "  书  ");
    EXPECT_EQ(created->project_type, ProjectType::HistoryBook);
    EXPECT_EQ(created->target_words, -5);
    EXPECT_EQ(created->time_boundary, "");
    EXPECT_EQ(created->initial_chapter_title, " 第一章 ");
    EXPECT_EQ(created->initial_section_count, 24);

    // Seven elements: rootPath and six optional fields given as null, all of which read as absent.
    auto absent = read_json_record<CreateTestProjectCommandPayload>(Json::parse(R"(["/t",null,null,null,null,null,null])"));
    ASSERT_TRUE(absent.has_value()) << absent.error();
    EXPECT_FALSE(absent->name || absent->project_type || absent->target_words || absent->time_boundary ||
                 absent->initial_chapter_title || absent->initial_section_count);

    // Four elements, so the defaulted acknowledged block ids are given this time and read in
    // order.
    auto draft = read_json_record<SaveEditorDraftRequest>(Json::parse(R"(["a",3,"text",["b1","b2"]])"));
    ASSERT_TRUE(draft.has_value()) << draft.error();
    EXPECT_EQ(draft->base_version_no, 3);
    EXPECT_EQ(draft->acknowledged_locked_block_ids, (std::vector<std::string>{"b1", "b2"}));

    auto import = read_json_record<ImportSourcesCommandPayload>(Json::parse(R"({"paths":["a.md"],"sendPolicy":"deny_send"})"));
    ASSERT_TRUE(import.has_value()) << import.error();
    EXPECT_EQ(import->send_policy, SourceSendPolicy::DenySend);
}

}  // namespace
}  // namespace folioxen
