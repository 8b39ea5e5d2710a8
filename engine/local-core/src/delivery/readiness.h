#pragma once

// Whether a selection of chapters can be delivered: each selected chapter
// must exist, be titled, numbered once and positively, be finalized and have a
// final artifact whose current file is present, matches its recorded hash,
// holds body text, is not stale and is not empty. Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

struct DeliveryChapterRecord {
    std::string chapter_id;
    std::int64_t chapter_no = 0;
    std::string title;  // as stored
    std::string stage;
    std::string stage_status;
    std::optional<std::string> artifact_id;
    std::optional<std::string> artifact_version_id;
    std::optional<std::string> artifact_path;    // as stored
    std::optional<std::string> artifact_sha256;  // recorded for the current version, not the file's
    std::int64_t word_count = 0;
};
void to_json(Json& json, const DeliveryChapterRecord& record);

// Every issue is critical.
struct DeliveryValidationIssueRecord {
    std::string code;
    std::string severity;
    std::string message;
    std::optional<std::string> chapter_id;
    std::optional<std::string> artifact_id;
};
void to_json(Json& json, const DeliveryValidationIssueRecord& record);

struct DeliveryReadinessRecord {
    bool ready = false;  // at least one chapter and no critical issue
    std::int64_t selected_chapter_count = 0;
    std::int64_t artifact_count = 0;
    std::int64_t total_words = 0;
    std::vector<DeliveryChapterRecord> chapters;  // by chapter number
    std::vector<DeliveryValidationIssueRecord> issues;
};
void to_json(Json& json, const DeliveryReadinessRecord& record);

// The readiness of the chapters named by `chapter_ids` (exact ids, repeats
// kept; empty: every chapter of the project) on the caller's connection.
// Missing chapters and files are issues; a failing query is DatabaseFailure
// and a present file that cannot be read is IoAtPath.
Result<DeliveryReadinessRecord> build_delivery_readiness(const OpenedProject& project, Connection& connection,
                                                         const std::vector<std::string>& chapter_ids);

// The same on a connection of its own.
Result<DeliveryReadinessRecord> get_delivery_readiness(const OpenedProject& project,
                                                       const std::vector<std::string>& chapter_ids);

// The text's trimmed, non-blank lines that are not ATX headings, joined with
// line feeds: what is left of a chapter once its headings are gone.
std::string delivery_non_heading_text(std::string_view text);

}  // namespace folioxen
