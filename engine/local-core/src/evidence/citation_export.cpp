/*
 * Turns a ready citation workspace into files and a `citation_exports` row. create_citation_export
 * gets the workspace from ready_workspace, derives the paths from a fresh export id, and renders
 * all three texts. It then writes them, builds a ZIP from the same strings, and only then inserts
 * the row and reads it back. The Markdown source list and the CSL-JSON items both come from
 * first_entry_per_source, so they name the same sources in the same order.
 */
#include "evidence/citation_export.h"

#include <fmt/format.h>

#include <map>

#include "base/fs.h"
#include "base/ids.h"
#include "base/text.h"
#include "base/zip.h"
#include "store/db.h"

namespace folioxen {

namespace {

// Used when build_citation_workspace leaves export_ready false, which it does unless there is at
// least one claim, at least one source and no claim without a source binding.
constexpr std::string_view NOT_READY_DETAIL =
    "citation export requires at least one sourced claim and no unsupported selected claims";

// create_citation_export binds its values in this placeholder order, so a new column needs a value
// at the same position there.
constexpr std::string_view insert_export_sql = R"sql(
INSERT INTO citation_exports (id, project_id, package_path, markdown_path, json_path, csl_json_path,
                              markdown_sha256, json_sha256, csl_json_sha256, sha256,
                              claim_count, source_count, citation_count, pending_claim_count, created_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)
)sql";

// The first entry of each source in entry order, by ascending source id.
std::map<std::string_view, const CitationEntryRecord*> first_entry_per_source(
    std::span<const CitationEntryRecord> entries) {
    // The keys view the entries' own strings, so the map is usable only while `entries` lives;
    // try_emplace never replaces a key, which keeps the first entry. Example: sources b, a, b give
    // a→second entry, b→first entry.
    std::map<std::string_view, const CitationEntryRecord*> sources;
    for (const CitationEntryRecord& entry : entries) sources.try_emplace(entry.source_id, &entry);
    return sources;
}

// The result refers into the entry and lives only as long as it does.
const std::string& title_or_id(const CitationEntryRecord& entry) {
    return entry.source_title ? *entry.source_title : entry.source_id;
}

// One table row per entry, so a claim bound to two chunks appears twice; claim text, title and
// locator pass through markdown_table_cell, while status and support type are written as stored.
std::string render_citation_markdown(std::string_view project_name, std::span<const CitationEntryRecord> entries) {
    std::string text = fmt::format("# {} 引用与参考文献\n\n", project_name);
    text.append("| 声明 | 状态 | 来源 | 位置 | 关系 |\n");
    text.append("| --- | --- | --- | --- | --- |\n");
    for (const CitationEntryRecord& entry : entries) {
        text.append(fmt::format("| {} | {} | {} | {} | {} |\n", markdown_table_cell(entry.claim_text),
                                entry.claim_status, markdown_table_cell(title_or_id(entry)),
                                markdown_table_cell(entry.locator.value_or("")), entry.support_type));
    }
    text.append("\n## 来源清单\n\n");
    // Numbering starts at 1 and follows ascending source id, so two distinct sources give items 1
    // and 2 whatever the entry count.
    int number = 0;
    for (const auto& [source_id, entry] : first_entry_per_source(entries)) {
        text.append(fmt::format("{}. {} ({}) `{}`\n", ++number, title_or_id(*entry), source_id, entry->source_sha256));
    }
    return text;
}

// citationCount is the entry count. When this is reached through create_citation_export,
// unsupportedClaimCount is always 0, because any unsupported claim makes the workspace not
// export-ready.
Json render_citation_document(const OpenedProject& project, const CitationWorkspaceRecord& workspace,
                              std::string_view created_at) {
    Json document = Json::object();
    document["citationCount"] = workspace.entries.size();
    document["claimCount"] = workspace.claim_count;
    document["createdAt"] = created_at;
    document["entries"] = workspace.entries;
    document["formats"] = Json::array({"markdown", "json", "csl_json"});
    document["pendingClaimCount"] = workspace.pending_claim_count;
    document["privacy"] = {
        {"containsFullSources", false}, {"containsPaymentData", false}, {"containsProviderCredentials", false}};
    document["projectId"] = project.project_id();
    document["projectName"] = project.manifest.name;
    document["schemaVersion"] = 1;
    document["sourceCount"] = workspace.source_count;
    document["unsupportedClaimCount"] = workspace.unsupported_claim_count;
    return document;
}

// The export's paths, all project-relative.
struct CitationExportPaths {
    std::string folder;
    std::string markdown;
    std::string json;
    std::string csl_json;
    std::string package;
};

// The default name is used both without a name and when filtering leaves nothing. Example: export
// id e1 and no name give exports/e1/folioxen-citations-e1.zip beside exports/e1/citations.md.
CitationExportPaths export_paths(std::string_view export_id, const std::optional<std::string>& package_name) {
    std::string name = package_name ? safe_delivery_package_name(*package_name) : std::string();
    if (name.empty()) name = fmt::format("folioxen-citations-{}", export_id);
    const std::string folder = fmt::format("exports/{}", export_id);
    return {
        .folder = folder,
        .markdown = folder + "/citations.md",
        .json = folder + "/citations.json",
        .csl_json = folder + "/citations.csl.json",
        .package = fmt::format("{}/{}.zip", folder, name),
    };
}

// The three texts in write order; all are rendered before anything is written.
struct CitationExportTexts {
    std::string markdown;
    std::string json;
    std::string csl_json;
};

// A failing render returns here, before create_citation_export writes any file.
Result<CitationExportTexts> render_export_texts(const OpenedProject& project, const CitationWorkspaceRecord& workspace,
                                                const CitationExportPaths& paths, std::string_view created_at) {
    CitationExportTexts texts;
    texts.markdown = render_citation_markdown(project.manifest.name, workspace.entries);
    texts.json = TRY(to_pretty_json(render_citation_document(project, workspace, created_at), paths.json));
    texts.csl_json = TRY(to_pretty_json(render_citation_csl_json(workspace.entries), paths.csl_json));
    return texts;
}

// Opens a connection of its own for the read; the insert later uses another.
Result<CitationWorkspaceRecord> ready_workspace(const OpenedProject& project,
                                                std::span<const std::string> chapter_ids) {
    Connection connection = TRY(open_connection(project.db_path));
    CitationWorkspaceRecord workspace = TRY(build_citation_workspace(connection, project, chapter_ids));
    if (!workspace.export_ready) {
        return fail(LocalCoreError::invalid_citation_export_request(std::string(NOT_READY_DETAIL)));
    }
    return workspace;
}

}  // namespace

std::string markdown_table_cell(std::string_view text) {
    std::string cell;
    cell.reserve(text.size());
    for (const char character : text) {
        if (character == '|') {
            cell.append("\\|");
        } else if (character == '\n') {
            cell.push_back(' ');
        } else {
            cell.push_back(character);
        }
    }
    return cell;
}

Json render_citation_csl_json(std::span<const CitationEntryRecord> entries) {
    Json items = Json::array();
    for (const auto& [source_id, entry] : first_entry_per_source(entries)) {
        items.push_back({
            {"URL", entry->source_path.value_or("")},
            {"id", source_id},
            {"note", fmt::format("sha256:{} locator:{}", entry->source_sha256, entry->locator.value_or(""))},
            {"title", title_or_id(*entry)},
            {"type", "document"},
        });
    }
    return items;
}

Result<CitationExportRecord> create_citation_export(const OpenedProject& project,
                                                    std::span<const std::string> chapter_ids,
                                                    const std::optional<std::string>& package_name) {
    // Readiness is checked first, so a not-ready selection leaves neither files nor a row.
    const CitationWorkspaceRecord workspace = TRY(ready_workspace(project, chapter_ids));
    const std::string export_id = random_uuid_text();
    const CitationExportPaths paths = export_paths(export_id, package_name);
    // Checks the final ZIP name without ".zip", after the fallback, still before any write.
    if (auto overlong = overlong_package_name(std::filesystem::path(paths.package).stem().native())) {
        return fail(LocalCoreError::invalid_citation_export_request(std::move(*overlong)));
    }
    // Taken once, so the JSON document's createdAt equals the row's created_at.
    const std::string created_at = utc_now();
    const CitationExportTexts texts = TRY(render_export_texts(project, workspace, paths, created_at));

    TRY(atomic_write_bytes(project.root / paths.markdown, texts.markdown));
    TRY(atomic_write_bytes(project.root / paths.json, texts.json));
    TRY(atomic_write_bytes(project.root / paths.csl_json, texts.csl_json));
    const std::string package_target = (project.root / paths.package).string();
    // Built from the strings just written, so the archive members match the loose files byte for
    // byte.
    const std::string package = TRY(render_zip_from_owned(package_target, {
                                                                              {"citations.md", texts.markdown},
                                                                              {"citations.json", texts.json},
                                                                              {"citations.csl.json", texts.csl_json},
                                                                          }));
    TRY(atomic_write_bytes(project.root / paths.package, package));

    Connection connection = TRY(open_connection(project.db_path));
    const std::string project_id = project.project_id();
    // All four hashes come from the in-memory bytes, not from reading the files back.
    TRY(connection.execute(insert_export_sql,
                           {export_id, project_id, paths.package, paths.markdown, paths.json, paths.csl_json,
                            sha256_hex(texts.markdown), sha256_hex(texts.json), sha256_hex(texts.csl_json),
                            sha256_hex(package), workspace.claim_count, workspace.source_count,
                            workspace.entries.size(), workspace.pending_claim_count, created_at}));
    // Returns the row as citation_export_from_row reads it, with the project id normalized.
    return get_citation_export(connection, project_id, export_id);
}

}  // namespace folioxen
