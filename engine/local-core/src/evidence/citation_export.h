#pragma once

// A citation export freezes the citation workspace of a chapter selection
// into `citations.md`, `citations.json`, `citations.csl.json` and a ZIP of the
// three under "exports/{id}/", then records it as one `citation_exports` row.
// Files are written before the row, so a row always names complete files; a
// failure part-way leaves the files already written and no row.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "evidence/citation_export_records.h"
#include "evidence/citation_workspace.h"
#include "store/project.h"

namespace folioxen {

// A Markdown table cell: "|" becomes "\|", then each line feed one blank.
std::string markdown_table_cell(std::string_view text);

// One CSL-JSON item per distinct source, by ascending source id, each from
// the first entry of that source in entry order.
Json render_citation_csl_json(std::span<const CitationEntryRecord> entries);

// Exports the claims of `chapter_ids` (empty: the whole project). A selection
// that is not export-ready is InvalidCitationExportRequest and writes
// nothing. The ZIP is named after `package_name` filtered to letters, digits,
// "-" and "_", or "folioxen-citations-{id}" when that leaves nothing.
Result<CitationExportRecord> create_citation_export(const OpenedProject& project,
                                                    std::span<const std::string> chapter_ids,
                                                    const std::optional<std::string>& package_name);

}  // namespace folioxen
