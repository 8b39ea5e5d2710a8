/*
 * Checks the project manifest: writing it as JSON text with a fixed key order and layout, reading
 * that text back to an equal value, the Json form used for pages, and a strict reader that refuses
 * bad text with a message naming a line and column. It also covers project type parsing and the
 * creation of the project's sub-folders. Cases start from sample_manifest or valid_text and change
 * one part at a time, so each case isolates a single rule.
 */
#include "store/manifest.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "support/temp_folder.h"

namespace folioxen {
namespace {

// The lowercase hyphenated form. valid_text spells the same id in uppercase without hyphens, which
// the reader must accept and print back in this form.
constexpr std::string_view project_id_text = "0b1c2d3e-4f50-4617-8899-aabbccddeeff";

// Leaves time boundary and target words unset, so a write shows only the keys that are always
// present. The name has quotes in it to exercise escaping.
ProjectManifest sample_manifest() {
    ProjectManifest manifest;
    manifest.project_id = *parse_uuid_for_db(project_id_text);
    manifest.name = "测试书 \"引号\"";
    manifest.project_type = ProjectType::HistoryBook;
    manifest.workflow_version = "2026-07-10.mvp";
    manifest.created_at = "2026-07-11T08:00:00Z";
    return manifest;
}

// A valid manifest text with every key; `{name}` etc. are not placeholders.
std::string valid_text(std::string_view extra_member = "") {
    return "{\n"
           "  \"schemaVersion\": 1,\n"
           "  \"projectId\": \"0B1C2D3E4F5046178899AABBCCDDEEFF\",\n"
           "  \"name\": \"书\",\n"
           "  \"projectType\": \"research_report\",\n"
           "  \"workflowVersion\": \"w\",\n"
           "  \"createdAt\": \"t\",\n" +
           std::string(extra_member) +
           "  \"collaboration\": {\"enabled\": true}\n"
           "}";
}

std::string read_text(const std::filesystem::path& path) { return *read_file_bytes(path); }

TEST(ProjectManifest, WritesTheExactTextInFieldOrder) {
    testing::TempFolder folder;
    const auto path = folder.path() / "project.json";

    ProjectManifest manifest = sample_manifest();
    ASSERT_TRUE(write_manifest(path, manifest));
    // The expected text fixes the layout: a two-space indent, keys in field order, the nested
    // collaboration object spread over lines, no final line break, and the non-ASCII name written
    // as is, with only its quotes escaped.
    EXPECT_EQ(read_text(path),
              "{\n"
              "  \"schemaVersion\": 1,\n"
              "  \"projectId\": \"0b1c2d3e-4f50-4617-8899-aabbccddeeff\",\n"
              "  \"name\": \"测试书 \\\"引号\\\"\",\n"
              "  \"projectType\": \"history_book\",\n"
              "  \"workflowVersion\": \"2026-07-10.mvp\",\n"
              "  \"createdAt\": \"2026-07-11T08:00:00Z\",\n"
              "  \"collaboration\": {\n"
              "    \"enabled\": false\n"
              "  }\n"
              "}");

    // Setting the optional fields shows where they go: timeBoundary and targetWords sit between
    // workflowVersion and createdAt, and the tab is written as an escape.
    manifest.time_boundary = "1949—1978\t";
    manifest.target_words = 80000;
    manifest.schema_version = 7;
    ASSERT_TRUE(write_manifest(path, manifest));
    const std::string text = read_text(path);
    EXPECT_NE(text.find("  \"workflowVersion\": \"2026-07-10.mvp\",\n"
                        "  \"timeBoundary\": \"1949—1978\\t\",\n"
                        "  \"targetWords\": 80000,\n"
                        "  \"createdAt\""),
              std::string::npos)
        << text;
    // The read must give back the non-default schema version and both optional fields unchanged.
    EXPECT_EQ(*read_manifest(path), manifest);
}

TEST(ProjectManifest, ReadsBackWhatItWrote) {
    testing::TempFolder folder;
    const auto path = folder.path() / "project.json";
    ProjectManifest manifest = sample_manifest();
    ASSERT_TRUE(write_manifest(path, manifest));
    auto read = read_manifest(path);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, manifest);
    EXPECT_FALSE(read->time_boundary.has_value());
    EXPECT_FALSE(read->target_words.has_value());
}

TEST(ProjectManifest, PageFormLeavesAbsentOptionalKeysOut) {
    ProjectManifest manifest = sample_manifest();
    // The page form leaves absent optional keys out instead of writing null, and uses the same
    // snake_case project type text as the file.
    EXPECT_FALSE(Json(manifest).contains("timeBoundary"));
    EXPECT_FALSE(Json(manifest).contains("targetWords"));
    manifest.target_words = 5;
    EXPECT_EQ(Json(manifest)["targetWords"], 5);
    EXPECT_EQ(Json(manifest)["projectType"], "history_book");
    EXPECT_EQ(Json(manifest)["collaboration"], Json({{"enabled", false}}));
}

// One accepted text plus a check run on the parsed manifest; the lambda lets each case test only
// the fields it is about.
struct AcceptedCase {
    std::string_view name;
    std::string text;
    std::function<void(const ProjectManifest&)> check;
};

TEST(ProjectManifestReader, AcceptsWhatTheRulesAllow) {
    const std::vector<AcceptedCase> cases = {
        {"all keys, uppercase UUID without hyphens", valid_text(),
         [](const ProjectManifest& m) {
             // The id is read in uppercase without hyphens and printed back in the canonical form.
             EXPECT_EQ(m.project_id.to_string(), project_id_text);
             EXPECT_EQ(m.project_type, ProjectType::ResearchReport);
             EXPECT_TRUE(m.collaboration.enabled);
         }},
        {"a final line break and surrounding white space", " \r\n\t" + valid_text() + "\n\r\n ",
         [](const ProjectManifest& m) { EXPECT_EQ(m.name, "书"); }},
        {"unknown keys of any shape are skipped",
         valid_text("  \"notes\": {\"a\": [1, 2.5e3, null, true, {\"b\": \"\\u00e9\"}]},\n  \"extra\": null,\n"),
         [](const ProjectManifest& m) { EXPECT_EQ(m.workflow_version, "w"); }},
        {"explicit nulls for the optional keys", valid_text("  \"timeBoundary\": null,\n  \"targetWords\": null,\n"),
         [](const ProjectManifest& m) {
             EXPECT_FALSE(m.time_boundary);
             EXPECT_FALSE(m.target_words);
         }},
        {"optional keys given", valid_text("  \"timeBoundary\": \"\",\n  \"targetWords\": -9223372036854775808,\n"),
         [](const ProjectManifest& m) {
             // An empty boundary is kept as an empty string, not treated as absent, and the
             // smallest i64 is accepted as a target.
             EXPECT_EQ(m.time_boundary, "");
             EXPECT_EQ(m.target_words, INT64_MIN);
         }},
        {"escapes and surrogate pairs", valid_text("  \"name\\u0032\": 1,\n").replace(
                                            valid_text().find("\"书\""), 5, "\"\\ud83d\\ude00\\n\\/\""),
         [](const ProjectManifest& m) { EXPECT_EQ(m.name, "\xF0\x9F\x98\x80\n/"); }},
        {"largest schema version",
         [] {
             std::string text = valid_text();
             text.replace(text.find("1,"), 1, "4294967295");
             return text;
         }(),
         [](const ProjectManifest& m) { EXPECT_EQ(m.schema_version, 4294967295u); }},
        {"empty name and zero target read without complaint",
         [] {
             std::string text = valid_text("  \"targetWords\": 0,\n");
             // The length 5 covers the two quotes plus the three UTF-8 bytes of the name's single
             // character.
             text.replace(text.find("\"书\""), 5, "\"\"");
             return text;
         }(),
         [](const ProjectManifest& m) {
             EXPECT_EQ(m.name, "");
             EXPECT_EQ(m.target_words, 0);
         }},
    };
    for (const AcceptedCase& test : cases) {
        // The trace names the case in every failure raised inside check, which the loop's own
        // messages would not cover.
        SCOPED_TRACE(test.name);
        auto manifest = parse_manifest_text(test.text);
        // parse_manifest_text fails with a bare message string, which is streamed directly here.
        ASSERT_TRUE(manifest) << manifest.error();
        test.check(*manifest);
    }
}

struct RefusedCase {
    std::string_view name;
    std::string text;
    std::string_view message;  // the whole message, with its position
};

// Replaces only the first occurrence. It flags a missing one, so a case that falls out of step
// with valid_text cannot pass silently on unchanged text.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(ProjectManifestReader, RefusesWithTheReadersMessage) {
    const std::vector<RefusedCase> cases = {
        {"byte-order mark", "\xEF\xBB\xBF" + valid_text(), "expected value at line 1 column 1"},
        {"empty file", "", "EOF while parsing a value at line 1 column 0"},
        {"second object after it", valid_text() + "\n{}", "trailing characters at line 10 column 1"},
        {"stray letter after it", valid_text() + " x", "trailing characters at line 9 column 3"},
        {"repeated known key", valid_text("  \"name\": \"again\",\n"), "duplicate field `name` at line 8 column 8"},
        {"repeated unknown key", valid_text("  \"x\": 1,\n  \"x\": 2,\n"), "duplicate field `x` at line 9 column 5"},
        {"missing name", replaced(valid_text(), "  \"name\": \"书\",\n", ""),
         "missing field `name` at line 8 column 1"},
        {"missing collaboration", replaced(valid_text(), ",\n  \"collaboration\": {\"enabled\": true}", ""),
         "missing field `collaboration` at line 8 column 1"},
        {"missing enabled", replaced(valid_text(), "{\"enabled\": true}", "{}"),
         "missing field `enabled` at line 8 column 21"},
        {"first missing key in field order", "{}", "missing field `schemaVersion` at line 1 column 2"},
        {"fractional target", valid_text("  \"targetWords\": 12000.0,\n"),
         "invalid type: floating point `12000.0`, expected i64 at line 8 column 24"},
        {"target with exponent", valid_text("  \"targetWords\": 1e3,\n"),
         "invalid type: floating point `1e3`, expected i64 at line 8 column 20"},
        {"target beyond 64 bits", valid_text("  \"targetWords\": 9223372036854775808,\n"),
         "invalid value: integer `9223372036854775808`, expected i64 at line 8 column 36"},
        {"target as text", valid_text("  \"targetWords\": \"5\",\n"),
         "invalid type: string \"5\", expected i64 at line 8 column 20"},
        {"negative schema version", replaced(valid_text(), "1,", "-1,"),
         "invalid value: integer `-1`, expected u32 at line 2 column 21"},
        {"schema version beyond 32 bits", replaced(valid_text(), "1,", "4294967296,"),
         "invalid value: integer `4294967296`, expected u32 at line 2 column 29"},
        {"null name", replaced(valid_text(), "\"书\"", "null"), "invalid type: null, expected a string at line 4 column 14"},
        {"project type in another case", replaced(valid_text(), "research_report", "Research_report"),
         "unknown variant `Research_report`, expected one of `professional_book`, `history_book`, "
         "`research_report`, `paper_reserved` at line 5 column 34"},
        {"project type as number", replaced(valid_text(), "\"research_report\"", "3"),
         "invalid type: integer `3`, expected variant identifier at line 5 column 18"},
        {"project id that is no UUID", replaced(valid_text(), "0B1C2D3E4F5046178899AABBCCDDEEFF", "abc"),
         "invalid value: string \"abc\", expected a UUID at line 3 column 20"},
        {"collaboration as boolean", replaced(valid_text(), "{\"enabled\": true}", "true"),
         "invalid type: boolean `true`, expected struct CollaborationManifest at line 8 column 23"},
        {"enabled as text", replaced(valid_text(), "true}", "\"yes\"}"),
         "invalid type: string \"yes\", expected a boolean at line 8 column 36"},
        {"top level array", "[1, \"a\"]", "invalid type: sequence, expected struct ProjectManifest at line 1 column 8"},
        {"unterminated string", valid_text().substr(0, 40), "EOF while parsing a string at line 3 column 16"},
        {"unterminated object", valid_text().substr(0, 23), "EOF while parsing an object at line 2 column 21"},
        {"trailing comma", replaced(valid_text(), "true}\n", "true},\n"), "trailing comma at line 9 column 1"},
        {"bare key", "{schemaVersion: 1}", "key must be a string at line 1 column 2"},
        {"raw control character", replaced(valid_text(), "书", "\x01"),
         "control character (\\u0000-\\u001F) found while parsing a string at line 4 column 12"},
        {"lone surrogate", replaced(valid_text(), "书", "\\ud800"),
         "lone leading surrogate in hex escape at line 4 column 17"},
        {"leading zero", replaced(valid_text(), "1,", "01,"), "invalid number at line 2 column 21"},
        {"misspelt literal", valid_text("  \"targetWords\": nul,\n"), "expected ident at line 8 column 21"},
        {"nesting too deep", valid_text("  \"deep\": " + std::string(200, '[') + std::string(200, ']') + ",\n"),
         "recursion limit exceeded at line 8 column 137"},
        // Where each refusal stands inside skipped values and between tokens.
        {"list ends after a comma", R"({"a": [1,]})", "trailing comma at line 1 column 10"},
        {"object ends after a comma", R"({"a": 1,})", "trailing comma at line 1 column 9"},
        {"key without colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"list items without comma", R"({"a": [1 2]})", "expected `,` or `]` at line 1 column 10"},
        {"members without comma", R"({"a": 1 "b": 2})", "expected `,` or `}` at line 1 column 9"},
        {"key after a comma that is no string", R"({"a": 1, 2: 3})", "key must be a string at line 1 column 10"},
        {"closing brace where a list item belongs", R"({"a": [1, }]})", "expected value at line 1 column 11"},
        {"input ends inside a list", R"({"a": [)", "EOF while parsing a list at line 1 column 7"},
        {"leading half followed by another escape", R"({"a": "\ud800\u0041"})",
         "lone leading surrogate in hex escape at line 1 column 19"},
        {"lone trailing half", R"({"a": "\udc00"})", "lone trailing surrogate in hex escape at line 1 column 13"},
        {"unknown escape", R"({"a": "\x"})", "invalid escape at line 1 column 9"},
        {"minus without digits", R"({"a": -})", "invalid number at line 1 column 8"},
    };
    for (const RefusedCase& test : cases) {
        auto manifest = parse_manifest_text(test.text);
        ASSERT_FALSE(manifest) << test.name;
        // Compares the whole bare message. read_manifest puts the path and the JSON error kind
        // around the same text, as the file test below shows.
        EXPECT_EQ(manifest.error(), test.message) << test.name;
    }
}

// A missing file and bytes that are not UTF-8 both fail as IoAtPath, before any JSON is parsed.
// Only text that decodes but does not parse becomes JsonAtPath. Its column 20 is the comma that
// ends `{"schemaVersion": 1,`, after which the input runs out.
TEST(ProjectManifestReader, FileErrorsCarryTheManifestPath) {
    testing::TempFolder folder;
    const auto path = folder.path() / "project.json";

    auto missing = read_manifest(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(*missing.error().path(), path);

    { std::ofstream(path, std::ios::binary) << "{\"name\": \"\xFF\"}"; }
    auto not_utf8 = read_manifest(path);
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().kind(), ErrorKind::IoAtPath);

    { std::ofstream(path, std::ios::binary) << "{\"schemaVersion\": 1,"; }
    auto damaged = read_manifest(path);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind(), ErrorKind::JsonAtPath);
    EXPECT_EQ(damaged.error().message(),
              "JSON error at " + path.string() + ": EOF while parsing an object at line 1 column 20");
}

// A read followed by a write keeps only the known fields: the unknown notes key is lost, while
// schema version 7 is written back as read rather than reset.
TEST(ProjectManifest, RewriteDropsUnknownKeysAndKeepsTheSchemaVersion) {
    testing::TempFolder folder;
    const auto path = folder.path() / "project.json";
    // Changing "1," to "7," sets the schema version, the first field that text matches.
    ASSERT_TRUE(atomic_write_bytes(path, replaced(valid_text("  \"notes\": \"x\",\n"), "1,", "7,")));
    const ProjectManifest manifest = *read_manifest(path);
    ASSERT_TRUE(write_manifest(path, manifest));
    const std::string text = read_text(path);
    EXPECT_EQ(text.find("notes"), std::string::npos);
    EXPECT_NE(text.find("\"schemaVersion\": 7,"), std::string::npos);
}

TEST(ProjectType, ParsesExactlyItsFourTexts) {
    // Every type's to_string text must parse back to that type. The refused texts cover a changed
    // letter case, an empty text, a prefix of a valid name and a leading space.
    for (ProjectType type : ALL_PROJECT_TYPES) EXPECT_EQ(*parse_project_type(to_string(type)), type);
    for (std::string_view text : {"Professional_book", "", "paper", " history_book"}) {
        auto parsed = parse_project_type(text);
        ASSERT_FALSE(parsed) << text;
        // The error only has to contain unknown_project_type_message's text, so it may carry more
        // around it.
        EXPECT_NE(parsed.error().message().find(unknown_project_type_message(text)), std::string::npos);
    }
}

TEST(ProjectFolder, EnsureCreatesTheEightFoldersAndStopsAtTheFirstFailure) {
    testing::TempFolder folder;
    // The second call on the same folder must succeed too, so existing folders are not an error.
    ASSERT_TRUE(ensure_project_dirs(folder.path()));
    for (std::string_view name : PROJECT_SUB_FOLDERS) EXPECT_TRUE(std::filesystem::is_directory(folder.path() / name));
    EXPECT_TRUE(ensure_project_dirs(folder.path()));

    testing::TempFolder blocked;
    { std::ofstream(blocked.path() / "versions") << "not a folder"; }
    auto failed = ensure_project_dirs(blocked.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(*failed.error().path(), blocked.path() / "versions");
    EXPECT_TRUE(std::filesystem::is_directory(blocked.path() / "sources"));
    EXPECT_TRUE(std::filesystem::is_directory(blocked.path() / "artifacts"));
    EXPECT_FALSE(std::filesystem::exists(blocked.path() / "index"));
}

}  // namespace
}  // namespace folioxen
