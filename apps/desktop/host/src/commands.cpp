/*
 * Carries out the native commands behind the page's calls: the recent-project list kept in a JSON
 * file, the folder and file choosers, showing a path in the file manager through a gdbus call,
 * reading two release reports, and passing engine requests on to execute_local_command. Each
 * command answers a CommandResult whose error side is the text the page is shown. The recent list
 * lives in RecentProjectsState and is changed only inside with_list, where each change is also
 * written to disk before the lock is left. Both choosers share one DialogFolders, which remembers
 * where the last choice was made so that the next dialog opens there.
 */
#include "commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "base/fs.h"
#include "base/json.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/glib_reference.h"

// The process's environment, handed to the spawned gdbus so the child sees the same variables as
// the host.
extern char** environ;

namespace folioxen::host {

namespace {

// Turns an errno value into the system's words, as for the ENOENT and EISDIR cases of
// write_recent_projects.
std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

// True when something exists at the path, following symbolic links. A path
// holding a NUL byte names nothing: the system would only see the part before
// it, which may well exist.
bool entry_exists(const std::filesystem::path& path) {
    if (has_embedded_nul(path.native())) return false;
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The system's words for an engine file failure ("Is a directory"), or the
// engine's message when the failure did not come from the system.
std::string file_failure_text(const LocalCoreError& error) {
    return error.io_code() ? error.io_code().message() : error.message();
}

}  // namespace

// Copies the value out of the environment; an unset variable gives no value, while one set to
// empty gives an empty text.
std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Every path text in an answer goes through display_path here.
std::string path_to_string(const std::filesystem::path& path) { return display_path(path); }

// ---- Recent-project list ---------------------------------------------------

std::filesystem::path choose_recent_projects_file(const EnvironmentLookup& environment) {
    // The override wins on every platform. Otherwise, for example, XDG_DATA_HOME=/d gives
    // /d/Folioxen Studio/recent-projects.json, and HOME=/h alone gives /h/.local/share/Folioxen
    // Studio/recent-projects.json.
    if (auto chosen = environment("FOLIOXEN_RECENT_PROJECTS_FILE")) return std::filesystem::path(*chosen);
    const std::filesystem::path file_in_data_folder = std::filesystem::path("Folioxen Studio") / "recent-projects.json";
#ifdef __APPLE__
    if (auto home = environment("HOME")) {
        return std::filesystem::path(*home) / "Library/Application Support" / file_in_data_folder;
    }
#else
    // The XDG rule: an unset, empty or relative XDG_DATA_HOME is ignored.
    if (auto data_home = environment("XDG_DATA_HOME"); data_home && !data_home->empty() && (*data_home)[0] == '/') {
        return std::filesystem::path(*data_home) / file_in_data_folder;
    }
    if (auto home = environment("HOME")) return std::filesystem::path(*home) / ".local/share" / file_in_data_folder;
#endif
    // With no usable variable, the file goes under the temporary folder, or under /tmp when that
    // cannot be found, giving for example /tmp/folioxen-studio/recent-projects.json.
    std::error_code ignored;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(ignored);
    if (temporary.empty()) temporary = "/tmp";
    return temporary / "folioxen-studio" / "recent-projects.json";
}

CommandResult<std::vector<std::string>> load_recent_projects(const std::filesystem::path& file) {
    // A file that does not exist yet is an empty list rather than a failure, so the first start
    // needs no file.
    if (!entry_exists(file)) return std::vector<std::string>{};
    auto text = read_file_bytes(file);
    if (!text) return std::unexpected(fmt::format("无法读取最近项目记录：{}", file_failure_text(text.error())));
    if (!is_valid_utf8(*text)) return std::unexpected(std::string("无法读取最近项目记录：stream did not contain valid UTF-8"));

    // Every shape fault gives this same text: not an object, a missing key, a bad version or a
    // non-text entry.
    const std::string corrupt = "最近项目记录已损坏。";
    const auto parsed = parse_json(*text, file);
    if (!parsed || !parsed->is_object()) return std::unexpected(corrupt);
    const Json& record = *parsed;
    const auto version = record.find("version");
    const auto projects = record.find("projects");
    if (version == record.end() || projects == record.end()) return std::unexpected(corrupt);
    // Any value of the unsigned 32-bit range is accepted and otherwise ignored.
    const bool version_in_range =
        version->is_number_unsigned() ? version->get<std::uint64_t>() <= 0xFFFFFFFFull
                                      : version->is_number_integer() && version->get<std::int64_t>() >= 0;
    if (!version_in_range || !projects->is_array()) return std::unexpected(corrupt);
    // The whole array is checked before anything is kept, so a single non-text entry rejects the
    // file rather than being skipped.
    for (const Json& entry : *projects) {
        if (!entry.is_string()) return std::unexpected(corrupt);
    }

    // Entries that no longer exist are dropped, and repeats keep only their first place, so [A,
    // missing, A, B] loads as [A, B]. Loading stops once recent_projects_limit paths are kept.
    std::vector<std::string> loaded;
    for (const Json& entry : *projects) {
        const auto& path = entry.get_ref<const std::string&>();
        if (!entry_exists(path)) continue;
        if (std::find(loaded.begin(), loaded.end(), path) != loaded.end()) continue;
        loaded.push_back(path);
        if (loaded.size() == recent_projects_limit) break;
    }
    return loaded;
}

CommandResult<std::string> render_recent_projects(const std::vector<std::string>& projects) {
    OrderedJson record;
    // Always written as version 1, a value that load_recent_projects accepts along with any other
    // unsigned 32-bit number.
    record["version"] = 1;
    record["projects"] = projects;
    auto text = to_pretty_json(record, "recent-projects.json");
    if (!text) return std::unexpected(fmt::format("无法序列化最近项目记录：{}", text.error().message()));
    return *std::move(text);
}

CommandResult<void> write_recent_projects(const std::filesystem::path& file, const std::vector<std::string>& projects) {
    // The folder and any missing parents are made first, so the first write into a new data folder
    // works.
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return std::unexpected(fmt::format("无法创建最近项目目录：{}", error.message()));
    }
    // Rendering happens before any byte is written, so a render failure leaves the old file
    // untouched.
    const std::string text = TRY(render_recent_projects(projects));

    const auto save_failure = [](std::string_view reason) {
        return std::unexpected(fmt::format("无法保存最近项目记录：{}", reason));
    };
    // A path with no file-name part cannot be written: an empty path reports ENOENT's text, and
    // one ending in a separator reports EISDIR's.
    if (!file.has_filename()) return save_failure(system_error_text(file.empty() ? ENOENT : EISDIR));
    // The text goes through atomic_write_bytes, and its failure is reported in the system's words
    // where there are any.
    if (auto written = atomic_write_bytes(file, text); !written) return save_failure(file_failure_text(written.error()));
    return {};
}

CommandResult<std::vector<std::string>> folioxen_record_recent_project(const std::string& path,
                                                                        RecentProjectsState& state) {
    // The path must exist at the moment of recording; the check is not repeated inside the lock.
    if (!entry_exists(path)) return std::unexpected(std::string("项目路径不存在。"));
    auto answered = state.with_list([&](std::vector<std::string>& projects) -> CommandResult<std::vector<std::string>> {
        // The path moves to the front without a duplicate, so recording A in [B, A, C] gives [A,
        // B, C]. A new path pushes the oldest off once the list would exceed
        // recent_projects_limit.
        std::erase(projects, path);
        projects.insert(projects.begin(), path);
        if (projects.size() > recent_projects_limit) projects.resize(recent_projects_limit);
        // Written while the lock is held, so no list answers a state between
        // the change and the write.
        TRY(write_recent_projects(state.file(), projects));
        return projects;
    });
    // Passes on either the updated list, which is the command's answer, or the failure text from
    // the write.
    if (!answered) return std::unexpected(answered.error());
    return *std::move(answered);
}

CommandResult<std::vector<std::string>> folioxen_list_recent_projects(RecentProjectsState& state) {
    // Returns a copy of the list taken under the lock, so the caller holds no reference into the
    // shared state.
    return state.with_list([](std::vector<std::string>& projects) { return projects; });
}

// ---- File dialogs ------------------------------------------------------------

std::vector<std::string> source_file_patterns() {
    std::vector<std::string> patterns;
    // Each letter becomes a bracket holding both of its cases, so the glob matches any mix of
    // case: md gives *.[mM][dD], which matches notes.MD and notes.Md.
    for (const std::string_view extension : {"docx", "pdf", "md", "markdown", "txt"}) {
        std::string pattern = "*.";
        for (const char letter : extension) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
            pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            pattern += ']';
        }
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

namespace {

// An empty path or one holding a NUL byte is never a folder, for the same reason as in
// entry_exists; any error counts as not a folder.
bool is_folder(const std::filesystem::path& path) {
    std::error_code ignored;
    return !path.empty() && !has_embedded_nul(path.native()) && std::filesystem::is_directory(path, ignored);
}

// Runs a modal native chooser opening in `folder`; the nested main loop it
// spins keeps the page alive, and bridge messages arriving meanwhile wait in
// the bridge's queue.
bool run_chooser(GtkFileChooserNative* chooser, const std::filesystem::path& folder) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // Only an accepted response counts as a choice; cancelling or closing the dialog gives false.
    return gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT;
}

}  // namespace

std::filesystem::path DialogFolders::opening_folder(const std::optional<std::string>& start_folder) const {
    // A start folder or a remembered one is only where the dialog opens: one
    // that has gone missing since gives way to the next choice.
    if (start_folder && is_folder(*start_folder)) return *start_folder;
    // After the start folder, the order is: the folder remembered from the last choice, then
    // $HOME, then the account's home from GLib, then the root.
    if (is_folder(last_chosen_)) return last_chosen_;
    // $HOME is read at every call (GLib keeps the first answer it found).
    if (const auto home = process_environment("HOME"); home && is_folder(*home)) return *home;
    if (const char* account_home = g_get_home_dir(); account_home != nullptr && is_folder(account_home)) {
        return account_home;
    }
    return "/";
}

std::vector<std::string> folioxen_pick_source_files(GtkWindow* parent, DialogFolders& folders) {
    const GReference<GtkFileChooserNative> chooser(
        gtk_file_chooser_native_new("选择 Folioxen 资料文件", parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser.get());
    gtk_file_chooser_set_select_multiple(file_chooser, TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
    gtk_file_filter_set_name(filter, "Folioxen资料");
    // One named filter holds the patterns for all five extensions.
    for (const std::string& pattern : source_file_patterns()) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(file_chooser, filter);

    std::vector<std::string> chosen;
    // A cancelled dialog answers an empty list and leaves the remembered folder unchanged.
    if (!run_chooser(chooser.get(), folders.opening_folder())) return chosen;
    GSList* file_names = gtk_file_chooser_get_filenames(file_chooser);
    if (file_names != nullptr) {
        // Only the folder of the first chosen file is remembered.
        folders.remember(std::filesystem::path(static_cast<const char*>(file_names->data)).parent_path());
    }
    for (GSList* item = file_names; item != nullptr; item = item->next) {
        // Each file name goes through path_to_string, in the order the chooser gives.
        chosen.push_back(path_to_string(static_cast<const char*>(item->data)));
    }
    g_slist_free_full(file_names, g_free);
    return chosen;
}

std::optional<std::string> folioxen_pick_project_directory(GtkWindow* parent, DialogFolders& folders,
                                                           const std::optional<std::string>& start_folder) {
    const GReference<GtkFileChooserNative> chooser(gtk_file_chooser_native_new(
        "选择 Folioxen 项目目录", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    if (!run_chooser(chooser.get(), folders.opening_folder(start_folder))) return std::nullopt;
    gchar* file_name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser.get()));
    if (file_name == nullptr) return std::nullopt;  // a chosen location with no local path
    // The chosen folder itself is remembered, so the next dialog of either kind opens inside it.
    folders.remember(file_name);
    std::string chosen = path_to_string(file_name);
    g_free(file_name);
    return chosen;
}

// ---- Reveal in the file manager ----------------------------------------------

std::string file_uri_for_path(const std::filesystem::path& path) {
    std::error_code ignored;
    // A relative path is made absolute against the current folder; if that fails, the path is
    // encoded as given.
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    if (absolute.empty()) absolute = path;
    std::string uri = "file://";
    for (const char byte : absolute.native()) {
        const auto value = static_cast<unsigned char>(byte);
        // The value < 0x80 test keeps bytes above ASCII encoded, whatever the locale's isalnum
        // says of them.
        if (std::isalnum(value) != 0 && value < 0x80) {
            uri += byte;
        } else if (byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
            uri += byte;
        } else {
            uri += fmt::format("%{:02X}", value);
        }
    }
    return uri;
}

RevealCommand reveal_command_for_path(const std::string& path) {
    // The URI holds no quote or backslash after encoding, so it is safe inside
    // the GVariant text of the string array.
    return RevealCommand{
        "gdbus",
        {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
         "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
         fmt::format("['{}']", file_uri_for_path(path)), ""},
    };
}

CommandResult<void> reveal_path_in_file_manager(const std::string& path) {
    // A path that does not exist is refused before anything is spawned.
    if (!entry_exists(path)) return std::unexpected(std::string("路径不存在，无法在本地文件管理器中显示。"));
    const RevealCommand command = reveal_command_for_path(path);

    // argv points into the strings of command, which outlive the spawn, and it ends with the null
    // entry that posix_spawnp needs.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The host prints nothing: the call's own answer ("()") and messages go
    // to /dev/null, and its status alone tells success.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null",
                                         descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t child = 0;
    // posix_spawnp looks gdbus up on PATH; its failure code comes back as the return value, not in
    // errno.
    const int spawned = ::posix_spawnp(&child, command.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::unexpected(fmt::format("无法打开本地文件管理器：{}", system_error_text(spawned)));

    int status = 0;
    // Waits for gdbus to finish, blocking this thread; a wait cut short by a signal is retried.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(fmt::format("无法打开本地文件管理器：{}", system_error_text(errno)));
    }
    // Death by a signal and any non-zero exit status give one failure text, without gdbus's own
    // message, which went to /dev/null.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(std::string("本地文件管理器返回失败状态。"));
    }
    return {};
}

CommandResult<void> folioxen_reveal_path(const std::string& path) { return reveal_path_in_file_manager(path); }

// ---- Release reports -----------------------------------------------------------

namespace {

// One refusal text for each stage of read_release_report, plus where the report is looked for
// unless the environment variable names a file.
struct ReleaseReport {
    const char* environment_variable;
    std::string_view default_path;
    std::string_view missing_text;
    std::string_view unreadable_text;
    std::string_view refused_text;
    std::string_view malformed_text;
};

constexpr ReleaseReport release_readiness_report{
    "FOLIOXEN_RELEASE_READINESS_FILE",
    "runtime/releases/release-readiness.json",
    "尚未生成发布前质量总控报告。请先运行 npm run release:readiness。",
    "无法读取发布前质量总控报告。",
    "发布前质量总控报告包含敏感内容，已拒绝发送到桌面端。",
    "发布前质量总控报告已损坏。",
};

constexpr ReleaseReport launch_handoff_report{
    "FOLIOXEN_LAUNCH_HANDOFF_FILE",
    "runtime/releases/launch-handoff.json",
    "尚未生成生产发布交接包。请先运行 npm run release:handoff。",
    "无法读取生产发布交接包。",
    "生产发布交接包包含敏感内容，已拒绝发送到桌面端。",
    "生产发布交接包已损坏。",
};


CommandResult<Json> read_release_report(const std::filesystem::path& file, const ReleaseReport& report) {
    const auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
    // Checks run in a fixed order, each with its own text: missing, then unreadable or not UTF-8,
    // then holding sensitive text, then not JSON.
    if (!entry_exists(file)) return refuse(report.missing_text);
    auto text = read_file_bytes(file);
    if (!text || !is_valid_utf8(*text)) return refuse(report.unreadable_text);
    // The whole raw text is tested before parsing: keys and values alike.
    if (contains_sensitive_release_text(*text)) return refuse(report.refused_text);
    // Parsed without exceptions; a discarded value marks text that is not JSON.
    Json value = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return refuse(report.malformed_text);
    return value;
}

std::filesystem::path release_report_path(const ReleaseReport& report) {
    // Without the override, the default relative path is taken from the current folder, or from a
    // relative "." when the current folder cannot be read.
    if (auto chosen = process_environment(report.environment_variable)) return std::filesystem::path(*chosen);
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) current = ".";
    return current / report.default_path;
}

}  // namespace

bool contains_sensitive_release_text(std::string_view text) {
    // Any one of four markers refuses the text; the provider key prefix counts only where
    // contains_word_start finds it.
    return text.find("Bearer ") != std::string_view::npos || contains_word_start(text, TEXT_PROVIDER_KEY_PREFIX) ||
           text.find("Authorization:") != std::string_view::npos ||
           text.find("FOLIOXEN_TEXT_PROVIDER_API_KEY=") != std::string_view::npos;
}

CommandResult<Json> read_release_readiness_from_path(const std::filesystem::path& file) {
    return read_release_report(file, release_readiness_report);
}

CommandResult<Json> read_launch_handoff_from_path(const std::filesystem::path& file) {
    return read_release_report(file, launch_handoff_report);
}

CommandResult<Json> folioxen_read_release_readiness() {
    return read_release_readiness_from_path(release_report_path(release_readiness_report));
}

CommandResult<Json> folioxen_read_launch_handoff() {
    return read_launch_handoff_from_path(release_report_path(launch_handoff_report));
}

// ---- The generic engine command ------------------------------------------------

namespace {

// The last component as a path library would name it: trailing separators
// and "." parts do not count; none for an empty path, the root or "..".
std::optional<std::string_view> last_component(std::string_view path) {
    // Strips trailing separators and /. parts first, so /p/project.json/. gives project.json,
    // while / and a/.. give none.
    while (true) {
        if (path.size() > 1 && path.ends_with('/')) {
            path.remove_suffix(1);
        } else if (path.size() > 2 && path.ends_with("/.")) {
            path.remove_suffix(2);
        } else {
            break;
        }
    }
    const std::size_t separator = path.rfind('/');
    const std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return last;
}

std::string carried_path(const LocalCoreError& error) {
    // An error that carries no path puts an empty text into the message.
    return error.path() != nullptr ? path_to_string(*error.path()) : std::string();
}

}  // namespace

std::string local_command_error_text(const LocalCoreError& error) {
    // Five kinds get a fixed text naming the carried path, and DatabaseFailure gets one with no
    // path.
    switch (error.kind()) {
    case ErrorKind::ProjectPathNotFound:
        return fmt::format("项目目录不存在：{}。请重新选择本地项目目录。", carried_path(error));
    case ErrorKind::ProjectPathNotDirectory:
        return fmt::format("选择的路径不是项目目录：{}。请选择包含 project.json 的文件夹。", carried_path(error));
    case ErrorKind::ProjectAlreadyExists:
        return fmt::format("该目录已包含 Folioxen 项目：{}。请选择现有项目打开，或选择空目录创建新项目。",
                           carried_path(error));
    case ErrorKind::ProjectDirectoryNotEmpty:
        return fmt::format("创建项目需要空目录：{}。请选择空文件夹，避免覆盖已有文件。", carried_path(error));
    case ErrorKind::ProjectManifestMissing:
        return fmt::format("未找到 Folioxen 项目文件：{}。请选择包含 project.json 的项目目录。", carried_path(error));
    case ErrorKind::DatabaseFailure:
        return "本地项目数据库不可用或迁移失败。请检查项目目录权限，或从备份恢复。";
    case ErrorKind::JsonAtPath:
        if (error.path() != nullptr && last_component(error.path()->native()) == "project.json") {
            return fmt::format("项目文件损坏，无法读取 project.json：{}。", carried_path(error));
        }
        break;
    default:
        break;
    }
    // Any other message is passed on as it is, unless it holds one of three markers, in which case
    // a fixed text replaces it entirely.
    std::string message = error.message();
    for (const std::string_view marker : {"FOLIOXEN_TEXT_PROVIDER_API_KEY", "Authorization", "Bearer "}) {
        if (message.find(marker) != std::string::npos) return "本地命令执行失败，敏感错误详情已隐藏。";
    }
    return message;
}

CommandResult<std::string> folioxen_local_command(LocalCommandRequest request) {
    // The request is moved into the engine. A response becomes answer text through
    // write_local_command_response, and an error becomes text only through
    // local_command_error_text.
    auto response = execute_local_command(std::move(request));
    if (!response) return std::unexpected(local_command_error_text(response.error()));
    return write_local_command_response(std::move(*response));
}

}  // namespace folioxen::host
