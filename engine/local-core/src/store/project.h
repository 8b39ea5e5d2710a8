#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"
#include "store/db.h"
#include "store/manifest.h"

namespace folioxen {

// One open project. It holds no connection and no open file: every operation
// on it opens its own connection on `db_path` and closes it before returning.
struct OpenedProject {
    ProjectManifest manifest;
    std::filesystem::path root;     // canonical project folder
    std::filesystem::path db_path;  // root / "folioxen.sqlite3"

    // The project id as lowercase hyphenated text, as rows store it.
    std::string project_id() const { return manifest.project_id.to_string(); }
};

// The input of create_project besides the folder.
struct CreateProjectRequest {
    std::string name;  // trimmed; must not be empty after trimming
    ProjectType project_type = ProjectType::ProfessionalBook;
    std::optional<std::int64_t> target_words;           // stored unchanged
    std::optional<std::string> time_boundary;           // stored unchanged
};

// One project found by list_projects.
struct LocalProjectListItem {
    std::string project_id;
    std::string name;
    ProjectType project_type = ProjectType::ProfessionalBook;
    std::filesystem::path root_path;  // canonical search folder / entry name
    std::string updated_at;           // modification time of its project.json
};
void to_json(Json& json, const LocalProjectListItem& item);

// The result of creating a project for the page (create_test_project, restore).
struct CreatedProjectCommandRecord {
    std::string project_id;
    std::string name;
    ProjectType project_type = ProjectType::ProfessionalBook;
    std::filesystem::path root_path;
};
CreatedProjectCommandRecord created_project_record(const OpenedProject& project);
void to_json(Json& json, const CreatedProjectCommandRecord& record);

// The keys every record that names a project carries (base/json_record.h).
template <typename Record>
inline constexpr std::tuple PROJECT_IDENTITY_KEYS{
    field("projectId", &Record::project_id),
    field("name", &Record::name),
    field("projectType", &Record::project_type),
    computed_field("rootPath", [](const Record& record) { return record.root_path.string(); }),
};

// Makes a new project in `folder` (missing or empty): sub-folders, manifest,
// migrated database and the project's row. Nothing made before a failure is
// undone. The default outline is laid out a layer up
// (manuscript/project_outline.h), since its first draft is a versioned write.
Result<OpenedProject> create_project(const std::filesystem::path& folder, const CreateProjectRequest& request);

// Checks the folder, reads project.json, creates missing sub-folders, applies
// pending migrations and refreshes the project's row. What an earlier open in
// this process proved is not proved again while project.json and the
// database are the same files (store/open_proof.h); the row is refreshed
// whenever its updated_at would change.
Result<OpenedProject> open_project(const std::filesystem::path& folder);

// The projects directly inside `search_root`, newest project.json first.
// One unreadable manifest fails the whole listing.
Result<std::vector<LocalProjectListItem>> list_projects(const std::filesystem::path& search_root);

// The target checks of creation and opening, in their fixed order.
Result<void> ensure_new_project_target(const std::filesystem::path& folder);
Result<void> ensure_open_project_target(const std::filesystem::path& folder);

// Inserts the project's row or refreshes it (name, type, root, target, time
// boundary, workflow version, updated_at now; created_at and status kept).
Result<void> upsert_project_row(Connection& connection, const std::filesystem::path& root,
                                const ProjectManifest& manifest);
Result<void> upsert_project_row(Connection& connection, const std::filesystem::path& root,
                                const ProjectManifest& manifest, const std::string& updated_at);

// `updated_at` of the project's row; a missing row is DatabaseFailure.
Result<std::string> project_row_updated_at(Connection& connection, const Uuid& project_id);

}  // namespace folioxen
