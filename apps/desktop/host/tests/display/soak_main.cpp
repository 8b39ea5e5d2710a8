// Soak test of the desktop program: the real start-up, window, bridge and
// engine with the real page, driven for minutes the way an author works,
// with pauses. Each round refreshes the project, saves the editor's draft,
// imports two sources through the file dialog and opens the project through
// the folder dialog; while each dialog is open the page sends another call,
// which must wait for the dialog's; then the page stays idle for over ten
// seconds. At the end the program must still be running and answering.
//
// The driver is a script injected into the page that drives it by itself and
// reports through the page's title, so this process reads no script value:
// it runs with the script-context log preloaded (starting itself again with
// it when it is not) and fails if a script context was created in its own
// process.
//
//   folioxen-desktop-soak [seconds] [--book]
//       drives the program for that long (default 180; two rounds at the
//       least), on a small project or, with --book, on a book-scale one.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "command/local_command.h"
#include "host.h"
#include "platform/webview_window.h"
#include "support/check_log.h"
#include "support/dialog_typing.h"
#include "support/page_driver.h"
#include "support/temp_folder.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr int DEFAULT_SECONDS = 180;
// Longer than the ten seconds after which WebKit let go of the script
// contexts it kept in the host's process.
constexpr int IDLE_SECONDS = 12;
constexpr const char* LOG_VARIABLE = "FOLIOXEN_SCRIPT_CONTEXT_LOG";

// The page-side driver. `settings` is defined before it: the project folder,
// how long to go on and how long each pause lasts. It reports on the title as
// "soak:<state>:<URI-encoded JSON>", since a title's spaces are collapsed.
constexpr std::string_view driver_script = R"JS(
const say = (state, detail) => { document.title = `soak:${state}:${encodeURIComponent(JSON.stringify(detail))}`; };
const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));
const notice = () => document.querySelector('.notice-bar')?.textContent ?? '';
const failed = () => notice().startsWith('本地命令失败') || notice().startsWith('本地项目读取失败');
async function waitFor(test, what) {
  const start = performance.now();
  for (;;) {
    const value = test();
    if (value) return value;
    if (failed()) throw new Error(`${what}: ${notice()}`);
    if (performance.now() - start > 120000) throw new Error(`timed out waiting for ${what}; notice: ${notice()}`);
    await sleep(40);
  }
}
const findButton = (label, root = document) =>
  [...root.querySelectorAll('button')].find((button) => button.title === label || button.textContent.trim() === label);
const metric = (root, label) =>
  [...root.querySelectorAll('.metric')].find((item) => item.querySelector('dt')?.textContent === label)
    ?.querySelector('dd')?.textContent;
const rebuilt = () => notice() === `已从本地项目重建工作台：${settings.folder}。`;
// Every text the notice line shows from now on.
function watchNotices() {
  const seen = [];
  new MutationObserver(() => seen.push(notice()))
    .observe(document.querySelector('.notice-bar'), { childList: true, characterData: true, subtree: true });
  return seen;
}
async function click(label, done, what) {
  const button = await waitFor(() => {
    const found = findButton(label);
    return found && !found.disabled ? found : null;
  }, `the button ${label}`);
  button.click();
  await waitFor(done, what);
}
// Clicks a button that opens a file dialog and sends another call while the
// dialog is open; the host answers that one after the dialog's.
async function clickWithDialog(label, done, what) {
  const seen = watchNotices();
  await click(label, () => true, label);
  const recent = await globalThis.hostBridge.invoke('folioxen_list_recent_projects');
  if (!Array.isArray(recent) || recent[0] !== settings.folder) throw new Error(`the recent list: ${JSON.stringify(recent)}`);
  await waitFor(() => done(seen), what);
}
async function saveDraft(round) {
  const editor = await waitFor(() => document.querySelector('textarea[aria-label="本地稿件编辑区"]'), 'the editor');
  const panel = editor.closest('section');
  const base = Number(metric(panel, '基线版本')?.slice(1));
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  setValue.call(editor, `${editor.value}\n\n第${round}轮写下的一段。`);
  editor.dispatchEvent(new Event('input', { bubbles: true }));
  await click('保存新版本', () => metric(panel, '基线版本') === `v${base + 1}`, `the save of round ${round}`);
}
async function round(number) {
  const step = (name) => say('step', { round: number, step: name });
  const seen = watchNotices();
  step('refresh');
  await click('刷新项目', () => seen.includes(`正在读取本地项目：${settings.folder}。`) && rebuilt(), 'the refresh');
  step('save');
  await saveDraft(number);
  step('import');
  await clickWithDialog('导入资料', (notices) => notices.some((text) => text.startsWith('资料导入完成：成功 2，失败 0')),
    'the import of two sources');
  step('open');
  await clickWithDialog('打开项目', (notices) =>
    notices.includes(`已通过本地命令打开项目 ${settings.folder}。（native）`), 'the project opened again');
}
async function soak() {
  await waitFor(rebuilt, 'the first load');
  const start = performance.now();
  let rounds = 0;
  // Two rounds at least, however slow the machine: an idle pause, then calls again.
  while (rounds < 2 || performance.now() - start < settings.seconds * 1000) {
    say('round', { round: rounds + 1 });
    await round(rounds + 1);
    rounds += 1;
    say('idle', { round: rounds });
    // The author pauses: nothing is sent and nothing is drawn meanwhile.
    await sleep(settings.idleSeconds * 1000);
  }
  const recent = await globalThis.hostBridge.invoke('folioxen_list_recent_projects');
  say('done', { rounds, recent });
}
addEventListener('load', () => soak().catch((error) => say('failed', String(error?.stack ?? error))));
)JS";

struct Soak : folioxen::host::testing::CheckLog {
    fs::path project;
    std::vector<fs::path> sources;  // what the file dialog is answered with
    int seconds = DEFAULT_SECONDS;
    GtkWindow* window = nullptr;
    std::vector<std::string> received;  // bridge calls as they reach the host
    std::string open_dialog_call;       // the call whose dialog is open, or empty
    std::size_t dialog_call_index = 0;  // its place in `received`
    int rounds = 0;
    bool done = false;
};

bool is_dialog_call(std::string_view name) {
    return name == "folioxen_pick_project_directory" || name == "folioxen_pick_source_files";
}

using folioxen::host::testing::current_folder;

// Whether the dialog shows its answer: the project's folder, or both sources
// chosen. A dialog still loading its first folder can drop what was chosen.
bool shows_answer(GtkFileChooser* chooser, const Soak& soak) {
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
        return current_folder(chooser) == soak.project.string();
    }
    GSList* chosen = gtk_file_chooser_get_filenames(chooser);
    const bool shown = g_slist_length(chosen) == soak.sources.size();
    g_slist_free_full(chosen, g_free);
    return shown;
}

// Points the dialog at its answer: the folder first; once the dialog shows
// the sources' folder, which holds just the two, it chooses all.
void point_at_answer(GtkFileChooser* chooser, const Soak& soak) {
    const bool folders = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    const fs::path folder = folders ? soak.project : soak.sources.front().parent_path();
    if (current_folder(chooser) != folder.string()) {
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    } else if (!folders) {
        gtk_file_chooser_select_all(chooser);
    }
}

// Answers a shown dialog once the call the page sends while it is open has
// reached the host, so that call waits behind the dialog's.
gboolean answer_dialogs(gpointer data) {
    auto& soak = *static_cast<Soak*>(data);
    if (soak.open_dialog_call.empty() || soak.received.size() <= soak.dialog_call_index + 1) return G_SOURCE_CONTINUE;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
        auto* chooser = GTK_FILE_CHOOSER(item->data);
        if (shows_answer(chooser, soak)) {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_ACCEPT);
        } else {
            point_at_answer(chooser, soak);
        }
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

// The driver's reports: progress, the end, or a failure.
void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& soak = *static_cast<Soak*>(data);
    const char* title = webkit_web_view_get_title(view);
    const std::string_view text = title != nullptr ? title : "";
    if (!text.starts_with("soak:")) return;
    const std::size_t colon = text.find(':', 5);
    if (colon == std::string_view::npos) return;
    const std::string state(text.substr(5, colon - 5));
    gchar* decoded = g_uri_unescape_string(std::string(text.substr(colon + 1)).c_str(), nullptr);
    const Json detail = Json::parse(decoded != nullptr ? decoded : "", nullptr, false);
    g_free(decoded);
    if (state == "round" || state == "step" || state == "idle") {
        std::printf("%s %s\n", state.c_str(), detail.dump().c_str());
        std::fflush(stdout);
        return;
    }
    if (state == "done") {
        soak.done = true;
        soak.rounds = detail.value("rounds", 0);
        soak.record(soak.rounds >= 2, "the page went through two rounds or more, with pauses", detail);
        soak.record(detail["recent"].is_array() && !detail["recent"].empty() &&
                        detail["recent"][0] == soak.project.string(),
                    "the program still answers at the end", detail["recent"]);
    } else {
        soak.record(false, "the driver failed", detail);
    }
    g_idle_add(+[](gpointer window) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(window));
        return G_SOURCE_REMOVE;
    }, soak.window);
}

void install_driver(Soak& soak, WebKitWebView* view) {
    const Json settings = {{"folder", soak.project.string()}, {"seconds", soak.seconds}, {"idleSeconds", IDLE_SECONDS}};
    const std::string script = "(() => {\nconst settings = " + settings.dump() + ";\n" + std::string(driver_script) + "})();";
    const std::string allowed = std::string(folioxen::host::app_origin) + "/*";
    const char* const allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &soak);
    // The page began loading before the script was added: load it again, so
    // the driver runs on a page it was injected into from the start.
    webkit_web_view_load_uri(view, webkit_web_view_get_uri(view));
}

bool make_project(const Soak& soak, bool book) {
    folioxen::LocalCommandRequest request;
    request.command = "create_test_project";
    request.payload = Json{{"rootPath", soak.project.string()}, {"name", "长跑之书"}};
    // The book's filler writes its own outline.
    if (!book) request.payload.update(Json{{"initialChapterTitle", "第一章"}, {"initialSectionCount", 3}});
    auto created = folioxen::execute_local_command(std::move(request));
    if (!created) {
        std::fprintf(stderr, "create_test_project failed: %s\n", created.error().message().c_str());
        return false;
    }
    if (!book) return true;
    const gchar* argv[] = {"python3", FOLIOXEN_BOOK_PROJECT_SCRIPT, soak.project.c_str(), nullptr};
    gint wait_status = 0;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  nullptr, nullptr, &wait_status, nullptr) != FALSE;
    return ran && g_spawn_check_wait_status(wait_status, nullptr) != FALSE;
}

// Starts this program again with the script-context log preloaded, unless it
// already runs so. Returns only when it does.
void run_with_context_log(char** argv) {
    if (std::getenv(LOG_VARIABLE) != nullptr) return;
    std::string log = (fs::temp_directory_path() / "folioxen-soak-contexts-XXXXXX").string();
    const int descriptor = mkstemp(log.data());
    if (descriptor < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    close(descriptor);
    setenv(LOG_VARIABLE, log.c_str(), 1);
    const char* preloaded = std::getenv("LD_PRELOAD");
    const std::string preload = std::string(FOLIOXEN_SCRIPT_CONTEXT_LOG_LIBRARY) +
                                (preloaded != nullptr && *preloaded != '\0' ? std::string(":") + preloaded : "");
    setenv("LD_PRELOAD", preload.c_str(), 1);
    // By its own path, so the process keeps its name in the log.
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    execv(program.c_str(), argv);
    std::perror("execv");
    std::exit(1);
}

// The log's lines by process ("<id> <name>" -> contexts created).
std::map<std::string, int> contexts_by_process(const fs::path& log) {
    std::ifstream lines(log);
    std::map<std::string, int> by_process;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t name_end = line.rfind(' ');
        if (name_end != std::string::npos) ++by_process[line.substr(0, name_end)];
    }
    return by_process;
}

int own_contexts(const std::map<std::string, int>& by_process) {
    const std::string own = std::to_string(getpid()) + " ";
    int count = 0;
    for (const auto& [process, contexts] : by_process) {
        if (process.starts_with(own)) count += contexts;
    }
    return count;
}

// Checks the log: no script context was created in this process. Then it
// creates one on purpose, which must show, so an empty log means no context
// rather than no log.
void check_context_log(Soak& soak) {
    const fs::path log = std::getenv(LOG_VARIABLE);
    const std::map<std::string, int> before = contexts_by_process(log);
    const Json counts(before);
    soak.record(own_contexts(before) == 0, "no script context was created in the program's own process", counts);
    g_object_unref(jsc_context_new());
    soak.record(own_contexts(contexts_by_process(log)) > 0, "a context created on purpose shows in the log");
    std::error_code ignored;
    fs::remove(log, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    run_with_context_log(argv);
    Soak soak;
    bool book = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--book") {
            book = true;
        } else {
            soak.seconds = std::max(1, std::atoi(argv[index]));
        }
    }
    const folioxen::testing::TempFolder scratch;
    soak.project = fs::path(scratch.path()) / "长跑之书";
    const fs::path sources = fs::path(scratch.path()) / "资料";
    fs::create_directories(sources);
    soak.sources = {sources / "河道 变迁.md", sources / "访谈记录.txt"};
    std::ofstream(soak.sources[0]) << "# 河道变迁\n\n地方档案记载了河道的变迁。\n";
    std::ofstream(soak.sources[1]) << "访谈记录：老船工回忆了一九五四年的洪水。\n";
    if (!make_project(soak, book)) return 1;
    soak.project = fs::canonical(soak.project);
    const fs::path recent = fs::path(scratch.path()) / "recent-projects.json";
    std::ofstream(recent) << Json{{"version", 1}, {"projects", {soak.project.string()}}}.dump(2);
    setenv("FOLIOXEN_RECENT_PROJECTS_FILE", recent.c_str(), 1);
    fs::current_path(scratch.path());

    folioxen::host::testing::PageDriver driver(static_cast<unsigned>(soak.seconds) + 600, {
        .started = [&soak](GtkWindow* window, WebKitWebView* view) {
            soak.window = window;
            install_driver(soak, view);
            g_timeout_add(100, answer_dialogs, &soak);
        },
        .loaded = [](WebKitWebView*) {},
        .gave_up = [&soak](const std::string& what) { soak.record(false, "the soak " + what); },
        .call_received = [&soak](std::string_view name) {
            soak.received.emplace_back(name);
            if (is_dialog_call(name)) {
                soak.open_dialog_call = name;
                soak.dialog_call_index = soak.received.size() - 1;
            }
        },
        .command_answered = [&soak](std::string_view name) {
            if (soak.open_dialog_call.empty()) return;
            if (name == soak.open_dialog_call) {
                soak.open_dialog_call.clear();
            } else {
                soak.record(false, "a call sent while a dialog was open waits for the dialog's call",
                            Json{{"answered", name}, {"dialog", soak.open_dialog_call}});
            }
        },
    });
    const int status = folioxen::host::run(&driver);
    soak.record(status == 0, "the program ends with status 0 when its window closes", status);
    soak.record(soak.done, "the driver reached its end");
    check_context_log(soak);
    std::printf("%d rounds, %zu bridge calls, %d failed\n", soak.rounds, soak.received.size(), soak.failures);
    return soak.failures == 0 ? 0 : 1;
}
