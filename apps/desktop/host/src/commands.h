#pragma once

// The host's eight native commands and the operations behind them. Every
// command answers its value or refuses with one text for the page; nothing is
// thrown and nothing is written to the console.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/local_command.h"

typedef struct _GtkWindow GtkWindow;

namespace folioxen::host {

using Json = nlohmann::json;

// A command's answer: its value, or the text the call is refused with.
template <typename T>
using CommandResult = std::expected<T, std::string>;

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The path's bytes as UTF-8 text, invalid sequences replaced by U+FFFD. Every
// path handed to the page passes through here.
std::string path_to_string(const std::filesystem::path& path);

// ---- Recent-project list ---------------------------------------------------

inline constexpr std::size_t recent_projects_limit = 12;

// Where recent-projects.json lives, chosen once at start-up:
// FOLIOXEN_RECENT_PROJECTS_FILE verbatim (an empty value gives an empty path);
// else the per-user data folder ($XDG_DATA_HOME, else $HOME/.local/share; on
// macOS Library/Application Support under $HOME) joined with
// "Folioxen Studio/recent-projects.json"; else the system temporary folder
// joined with "folioxen-studio/recent-projects.json".
std::filesystem::path choose_recent_projects_file(const EnvironmentLookup& environment);

// Loads the list: a missing file is an empty list; entries naming nothing
// that exists and repeats are dropped; at most 12 are kept. Never rewrites
// the file.
CommandResult<std::vector<std::string>> load_recent_projects(const std::filesystem::path& file);

// The exact bytes of recent-projects.json for a list: pretty JSON with
// `version` 1 and `projects`, two-space indent, no final line break.
CommandResult<std::string> render_recent_projects(const std::vector<std::string>& projects);

// Writes the list: creates the file's folder, then replaces the file
// atomically (a temporary file beside it, flushed, renamed over it), so a
// crash leaves the old list or the new one, never a truncated file.
CommandResult<void> write_recent_projects(const std::filesystem::path& file,
                                          const std::vector<std::string>& projects);

// The host's one piece of long-lived state: the file's path and the list,
// newest first, behind one lock. A holder that unwinds while holding the lock
// leaves it unusable, and every later command refuses with the state text.
class RecentProjectsState {
public:
    RecentProjectsState(std::filesystem::path file, std::vector<std::string> projects)
        : file_(std::move(file)), projects_(std::move(projects)) {}

    const std::filesystem::path& file() const { return file_; }

    // Runs `body` on the list while holding the lock; the state text when the
    // lock was left unusable.
    template <typename Body>
    auto with_list(Body&& body) -> CommandResult<std::invoke_result_t<Body, std::vector<std::string>&>> {
        std::lock_guard guard(mutex_);
        if (poisoned_) return std::unexpected(std::string(unusable_text));
        poisoned_ = true;  // cleared below unless `body` unwinds
        auto value = body(projects_);
        poisoned_ = false;
        return value;
    }

    static constexpr std::string_view unusable_text = "最近项目状态不可用。";

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    bool poisoned_ = false;
    std::vector<std::string> projects_;
};

// `folioxen_record_recent_project`: puts an existing path at the front, keeps
// 12, writes the file while holding the lock and answers the new list. A
// failed write keeps the change in memory and answers the write's text.
CommandResult<std::vector<std::string>> folioxen_record_recent_project(const std::string& path,
                                                                        RecentProjectsState& state);
// `folioxen_list_recent_projects`: a copy of the list as held in memory.
CommandResult<std::vector<std::string>> folioxen_list_recent_projects(RecentProjectsState& state);

// ---- File dialogs ------------------------------------------------------------

// The glob patterns of the source-file filter: docx, pdf, md, markdown, txt,
// each matching without regard to ASCII case ("*.[dD][oO][cC][xX]").
std::vector<std::string> source_file_patterns();

// Where a file dialog opens when the page names no start folder. A dialog
// left to itself opens on the toolkit's "Recent" place, where a path typed
// into the location entry is not taken; so the dialogs always open in a real
// folder: the one of this run's last choice in either dialog, else the home
// folder. Kept in memory for the life of the process, never written to disk;
// used on the main thread only, like the dialogs.
class DialogFolders {
public:
    // The folder a dialog opens in: `start_folder` when it names an existing
    // folder; else the last chosen folder while it still exists; else $HOME
    // when that names an existing folder, else the account's home folder,
    // else the root.
    std::filesystem::path opening_folder(const std::optional<std::string>& start_folder = std::nullopt) const;

    // Notes the folder of a choice: the chosen folder itself, or the folder
    // holding the chosen files.
    void remember(std::filesystem::path folder) { last_chosen_ = std::move(folder); }

private:
    std::filesystem::path last_chosen_;
};

// `folioxen_pick_source_files`: a modal multi-file dialog over `parent`,
// opening in `folders`' opening folder; cancelled gives an empty list. A
// choice is remembered as the folder of its first file. Never fails.
std::vector<std::string> folioxen_pick_source_files(GtkWindow* parent, DialogFolders& folders);
// `folioxen_pick_project_directory`: a modal folder dialog over `parent`,
// opening in `start_folder` when that names an existing folder, else in
// `folders`' opening folder; cancelled gives nullopt. The chosen folder is
// remembered. Never fails.
std::optional<std::string> folioxen_pick_project_directory(GtkWindow* parent, DialogFolders& folders,
                                                           const std::optional<std::string>& start_folder = std::nullopt);

// ---- Reveal in the file manager ----------------------------------------------

struct RevealCommand {
    std::string program;  // looked up on PATH
    std::vector<std::string> arguments;
};

// The one place deciding the reveal command line: the freedesktop call
// org.freedesktop.FileManager1.ShowItems through `gdbus`, with the entry's
// absolute, percent-encoded file:// URI inside a one-element string array.
// No argument can start with "-", whatever the path.
RevealCommand reveal_command_for_path(const std::string& path);

// The file:// URI of a path (made absolute against the current folder);
// every byte but ASCII letters, digits, "-._~" and "/" is percent-encoded.
std::string file_uri_for_path(const std::filesystem::path& path);

// Starts the reveal command (no shell; its input and output on /dev/null),
// waits for it and tests its exit status.
CommandResult<void> reveal_path_in_file_manager(const std::string& path);
// `folioxen_reveal_path` with its `request.path`.
CommandResult<void> folioxen_reveal_path(const std::string& path);

// ---- Release reports -----------------------------------------------------------

// True when the text holds "Bearer ", the text provider's key prefix at the
// start of a word (the engine's TEXT_PROVIDER_KEY_PREFIX, base/text.h),
// "Authorization:" or "FOLIOXEN_TEXT_PROVIDER_API_KEY=".
bool contains_sensitive_release_text(std::string_view text);

CommandResult<Json> read_release_readiness_from_path(const std::filesystem::path& file);
CommandResult<Json> read_launch_handoff_from_path(const std::filesystem::path& file);
// Each reads its environment variable anew (verbatim when present, with no
// fallback), else runtime/releases/... under the current folder.
CommandResult<Json> folioxen_read_release_readiness();
CommandResult<Json> folioxen_read_launch_handoff();

// ---- The generic engine command ------------------------------------------------

// The one text the page is shown for an engine failure.
std::string local_command_error_text(const LocalCoreError& error);

// `folioxen_local_command`: runs the request on the calling thread; answers
// the response envelope as compact JSON text.
CommandResult<std::string> folioxen_local_command(LocalCommandRequest request);

}  // namespace folioxen::host
