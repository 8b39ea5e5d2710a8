// End-to-end check of the desktop program: the real start-up, window, bridge
// and engine with the real page, driven the way the author uses it. Before
// the window opens it makes two projects with the engine and puts the first
// one's folder on the recent list; then it runs one page script per step,
// takes a screenshot after each (of the whole page, or of what the window
// shows for a step that sets the window's size), and answers the folder or
// file dialog a step opens. A step whose engine commands the engine does not
// route fails unrun. Last, it starts itself again (--without-project) for the
// step that needs a program with no project loaded.
//
//   folioxen-desktop-e2e [screenshot folder]
//       runs the checks; exit status 0 when every check passed.
//   folioxen-desktop-e2e --without-project <screenshot folder>
//       starts with an empty recent list, so no project is loaded, empties
//       the project list by a failing "清空事件" of the demo, and opens a
//       project from the empty list by typing its folder into the folder dialog.
//   folioxen-desktop-e2e --view-load <project folder> [loads] [view reads]
//       opens that project and prints how long each whole view load takes,
//       from the page's "reading" notice to its "rebuilt" notice; given the
//       view's reads as JSON [command, payload] pairs, also how long they
//       take sent straight through the bridge.
//   folioxen-desktop-e2e --screenshots <project folder> <screenshot folder>
//       opens that project and, at 1280x820 and at 760x640, takes a
//       screenshot of each crowded panel scrolled to the top of the window
//       and checks that no text in it runs out of its box; then focuses each
//       list that takes the focus by Tab, presses End on it, and checks on
//       the window's own pixels that its focus ring shows whole and that one
//       End brings its last entry into the window (a book-scale project with
//       a long version diff shows each list windowed).

#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "command/command_table.h"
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

// Helpers every step script starts with. A step's body fills `checks` with
// [description, passed, detail] rows and may throw; the rows are its answer,
// with `measured`, which a step sets for the checks of its screenshot.
constexpr std::string_view page_prelude = R"JS(
const checks = [];
let measured = null;
const check = (description, passed, detail = null) => checks.push([description, Boolean(passed), detail]);
const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));
const notice = () => document.querySelector('.notice-bar')?.textContent ?? '';
const rebuilt = (folder) => `已从本地项目重建工作台：${folder}。`;
async function waitFor(test, what, timeout = 30000) {
  const start = performance.now();
  for (;;) {
    const value = test();
    if (value) return value;
    if (performance.now() - start > timeout) throw new Error(`timed out waiting for ${what}; notice: ${notice()}`);
    await sleep(40);
  }
}
const findButton = (label, root = document) =>
  [...root.querySelectorAll('button')].find((button) =>
    button.title === label || button.textContent.trim() === label.trim());
const region = (name) => document.querySelector(`section[aria-label="${name}"]`);
const metric = (root, label) =>
  [...root.querySelectorAll('.metric')].find((item) => item.querySelector('dt')?.textContent === label)
    ?.querySelector('dd')?.textContent;
// Every text the notice line shows from now on, in order.
function watchNotices() {
  const seen = [];
  const observer = new MutationObserver(() => seen.push(notice()));
  observer.observe(document.querySelector('.notice-bar'), { childList: true, characterData: true, subtree: true });
  return seen;
}
// Clicks `label` and waits for the load the click starts to finish.
async function clickAndAwaitReload(label, folder, root = document) {
  const seen = watchNotices();
  const button = await waitFor(() => findButton(label, root), `the button ${label}`);
  button.click();
  await waitFor(() => seen.includes(`正在读取本地项目：${folder}。`) &&
    (notice() === rebuilt(folder) || notice().startsWith('本地项目读取失败')), `the reload after ${label}`);
  return seen;
}
// Clicks `label` and waits until `done()` holds (the view that the action's
// reload brings), or until the notice line reports a failure.
async function clickAndAwait(label, done, what, root = document) {
  const button = await waitFor(() => findButton(label, root), `the button ${label}`);
  button.click();
  await waitFor(() => done() || notice().startsWith('本地命令失败') || notice().startsWith('本地项目读取失败'), what);
}
const openDialog = () => document.querySelector('dialog[open]');
const toolbar = () => document.querySelector('[role="toolbar"][aria-label="模拟控制"]');
const cardNames = () => [...document.querySelectorAll('.project-card h3')].map((title) => title.textContent);
const cardPaths = () => [...document.querySelectorAll('.project-card .path-line')].map((line) => line.textContent);
const engine = async (command, folder, payload) => (await globalThis.hostBridge.invoke('folioxen_local_command',
  { request: payload === undefined ? { command, projectPath: folder } : { command, projectPath: folder, payload } })).data;
)JS";

// The reads a project view cannot be loaded without; every step needs them.
constexpr std::string_view VIEW_LOAD_COMMANDS[] = {
    "get_project_overview", "list_agent_events", "get_agent_cards", "get_workflow_stages", "list_chapters",
    "list_sections", "list_artifacts", "get_quality_gates", "get_quality_issue_board",
};

struct EndToEnd;

struct Step {
    std::string name = {};
    std::vector<std::string_view> needs = {};  // engine commands the step sends
    std::string body = {};
    fs::path dialog_folder = {};  // when not empty, a folder dialog is answered with it
    bool screenshot = true;
    fs::path dialog_file = {};  // when not empty, a file dialog is answered with it
    std::function<void(EndToEnd&)> before = {};  // runs before the step's script
    std::function<void(EndToEnd&)> after = {};   // checks made once the script has ended
    std::function<void(EndToEnd&, cairo_surface_t*)> shot_check = {};  // checks made on the screenshot
    int window_width = 0;  // when set, the window takes this size and the screenshot shows what it shows
    int window_height = 0;
    fs::path dialog_typed = {};  // when not empty, typed into a dialog's location entry: Ctrl+L, the path, Enter
};

struct EndToEnd : folioxen::host::testing::CheckLog {
    fs::path scratch;
    fs::path shots;
    fs::path project;
    std::string project_name = "端到端测试书";
    fs::path restore_target;
    fs::path second_project;
    std::string second_project_name = "第二本书";
    fs::path source_file;
    std::vector<Step> steps;
    std::size_t next_step = 0;
    Json measured;  // what the last step's script measured for its screenshot
    fs::path dialog_folder;
    fs::path dialog_file;
    bool dialog_prepared = false;
    int dialog_ticks = 0;
    std::string dialog_opened_in;  // the folder the last dialog showed first
    std::optional<folioxen::host::testing::LocationTyping> typing;  // the step's typed answer
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

void run_next_step(EndToEnd& test);

// How many looks a dialog gets to show its first folder before it is answered.
constexpr int DIALOG_SETTLE_TICKS = 10;

using folioxen::host::testing::current_folder;

// Whether the dialog shows the step's answer yet: pointing a dialog
// elsewhere takes effect only once it has loaded the folder, and a file
// chosen while the dialog still loads the folder it opened in can be lost
// when that load ends; accepting then does nothing, so it is pointed again.
bool shows_answer(GtkFileChooser* chooser, const EndToEnd& test) {
    if (test.dialog_file.empty()) return current_folder(chooser) == test.dialog_folder.string();
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    const bool shown = chosen != nullptr && test.dialog_file == fs::path(chosen);
    g_free(chosen);
    return shown;
}

void point_at_answer(GtkFileChooser* chooser, const EndToEnd& test) {
    if (test.dialog_file.empty()) {
        gtk_file_chooser_set_current_folder(chooser, test.dialog_folder.c_str());
    } else {
        gtk_file_chooser_set_filename(chooser, test.dialog_file.c_str());
    }
}

// Answers a visible dialog with the step's folder or file: notes the folder
// it opened in (waiting a few ticks for a dialog that has none yet, as one
// showing recent files never has), points it at the answer, and accepts once
// it shows the answer, until it closes (it holds back an acceptance while it
// still loads the folder). Without an answer it cancels the dialog.
gboolean answer_dialogs(gpointer data) {
    auto& test = *static_cast<EndToEnd*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
        auto* chooser = GTK_FILE_CHOOSER(item->data);
        if (test.typing) {
            test.typing->step(GTK_DIALOG(item->data));
            test.dialog_opened_in = test.typing->opened_in();
        } else if (test.dialog_folder.empty() && test.dialog_file.empty()) {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
        } else if (!test.dialog_prepared) {
            test.dialog_opened_in = current_folder(chooser);
            if (test.dialog_opened_in.empty() && ++test.dialog_ticks < DIALOG_SETTLE_TICKS) continue;
            point_at_answer(chooser, test);
            test.dialog_prepared = true;
        } else if (!shows_answer(chooser, test)) {
            point_at_answer(chooser, test);
        } else {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_ACCEPT);
        }
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

// Writes the step's screenshot, runs its checks on it and goes on to the
// next step; `failure` says why there is no screenshot.
void finish_shot(EndToEnd& test, cairo_surface_t* surface, const std::string& failure) {
    const Step& step = test.steps[test.next_step];
    const fs::path path = test.shots / (step.name + ".png");
    if (surface == nullptr) {
        test.record(false, "screenshot " + path.string(), Json(failure));
    } else {
        const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        test.record(written, "screenshot " + path.string());
        if (step.shot_check) step.shot_check(test, surface);
        cairo_surface_destroy(surface);
    }
    ++test.next_step;
    run_next_step(test);
}

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    auto& test = *static_cast<EndToEnd*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    finish_shot(test, surface, error != nullptr ? error->message : "none");
    if (error != nullptr) g_error_free(error);
}

// Whether a pixel of an RGB24 image is within `tolerance` of `colour` in each channel.
bool pixel_near(const unsigned char* data, int stride, int x, int y, const std::array<int, 3>& colour, int tolerance) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4, 4);
    const std::array<int, 3> channels{static_cast<int>(pixel >> 16 & 0xff), static_cast<int>(pixel >> 8 & 0xff),
                                      static_cast<int>(pixel & 0xff)};
    for (std::size_t index = 0; index < 3; ++index) {
        if (std::abs(channels[index] - colour[index]) > tolerance) return false;
    }
    return true;
}

// The pixels the window shows in the view's place, read back from the window
// system: what the author sees, the view's composited layers included. The
// view's own snapshot paints the page afresh in one pass instead.
// `corner` reads only the top left pixel.
cairo_surface_t* read_window(WebKitWebView* view, bool corner = false) {
    GtkWidget* widget = GTK_WIDGET(view);
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    if (corner) area.width = area.height = 1;
    const bool own_window = gtk_widget_get_has_window(widget) != FALSE;
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gtk_widget_get_window(widget), own_window ? 0 : area.x,
                                                   own_window ? 0 : area.y, area.width, area.height);
    if (pixels == nullptr) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
    cairo_t* painter = cairo_create(surface);
    gdk_cairo_set_source_pixbuf(painter, pixels, 0, 0);
    cairo_paint(painter);
    cairo_destroy(painter);
    g_object_unref(pixels);
    return surface;
}

// The page's frames reach the window some paints after the page has drawn
// them, more for a large scroll on a busy machine. The step's script marks
// its last frame with a colour at the window's top left pixel (`mark` of
// `test.measured`); the window is read once that pixel shows it, and the
// shot fails when it has not after this many paints.
constexpr int PAINTS_BEFORE_GIVING_UP = 600;

struct WindowReading {
    EndToEnd* test;
    GdkFrameClock* clock;
    std::array<int, 3> mark;
    gulong handler = 0;
    int paints = 0;
};

bool shows_mark(WebKitWebView* view, const std::array<int, 3>& mark) {
    cairo_surface_t* window = read_window(view, true);
    if (window == nullptr) return false;
    cairo_surface_flush(window);
    const bool shown = pixel_near(cairo_image_surface_get_data(window), cairo_image_surface_get_stride(window), 0, 0, mark, 2);
    cairo_surface_destroy(window);
    return shown;
}

void on_window_painted(GdkFrameClock*, gpointer data) {
    auto* reading = static_cast<WindowReading*>(data);
    const bool shown = shows_mark(reading->test->view, reading->mark);
    if (!shown && ++reading->paints < PAINTS_BEFORE_GIVING_UP) {
        gtk_widget_queue_draw(GTK_WIDGET(reading->test->view));
        return;
    }
    g_signal_handler_disconnect(reading->clock, reading->handler);
    EndToEnd& test = *reading->test;
    const int paints = reading->paints;
    delete reading;
    test.record(shown, "the window shows the step's last frame", paints);
    finish_shot(test, read_window(test.view), "the window could not be read");
}

void shoot_window(EndToEnd& test) {
    const Json mark = test.measured.is_object() ? test.measured.value("mark", Json()) : Json();
    std::array<int, 3> colour{-1, -1, -1};
    if (mark.is_array() && mark.size() == 3) colour = {mark[0].get<int>(), mark[1].get<int>(), mark[2].get<int>()};
    auto* reading = new WindowReading{&test, gtk_widget_get_frame_clock(GTK_WIDGET(test.window)), colour};
    reading->handler = g_signal_connect(reading->clock, "after-paint", G_CALLBACK(on_window_painted), reading);
    gtk_widget_queue_draw(GTK_WIDGET(test.view));
}

void on_step_finished(GObject* view, GAsyncResult* result, gpointer data) {
    auto& test = *static_cast<EndToEnd*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        test.record(false, "the step's script ran", Json(error != nullptr ? error->message : "no result"));
        if (error != nullptr) g_error_free(error);
    } else {
        gchar* text = jsc_value_to_json(value, 0);
        const Json answer = Json::parse(text != nullptr ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
        // A script that returns early gives its rows alone.
        const Json rows = answer.is_object() ? answer.value("checks", Json::array()) : answer;
        for (const Json& row : rows.is_array() ? rows : Json::array()) {
            test.record(row[1].get<bool>(), row[0].get<std::string>(), row[2]);
        }
        test.measured = answer.is_object() ? answer.value("measured", Json()) : Json();
    }
    test.dialog_folder.clear();
    test.dialog_file.clear();
    test.typing.reset();
    const Step& step = test.steps[test.next_step];
    if (step.after) step.after(test);
    if (!step.screenshot) {
        ++test.next_step;
        run_next_step(test);
        return;
    }
    // A screenshot that is checked shows what the window shows.
    if (step.shot_check) {
        shoot_window(test);
        return;
    }
    const WebKitSnapshotRegion region =
        step.window_width > 0 ? WEBKIT_SNAPSHOT_REGION_VISIBLE : WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT;
    webkit_web_view_get_snapshot(test.view, region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, &test);
}

void run_next_step(EndToEnd& test) {
    while (test.next_step < test.steps.size()) {
        const Step& step = test.steps[test.next_step];
        std::vector<std::string> missing;
        std::vector<std::string_view> needs(std::begin(VIEW_LOAD_COMMANDS), std::end(VIEW_LOAD_COMMANDS));
        needs.insert(needs.end(), step.needs.begin(), step.needs.end());
        for (std::string_view command : needs) {
            if (folioxen::find_command(command) == nullptr) missing.emplace_back(command);
        }
        if (missing.empty()) break;
        test.record(false, step.name + ": the engine routes every command the step sends", Json(missing));
        ++test.next_step;
    }
    if (test.next_step == test.steps.size()) {
        gtk_widget_destroy(GTK_WIDGET(test.window));
        return;
    }
    const Step& step = test.steps[test.next_step];
    std::printf("== %s\n", step.name.c_str());
    test.dialog_folder = step.dialog_folder;
    test.dialog_file = step.dialog_file;
    test.dialog_prepared = false;
    test.dialog_ticks = 0;
    if (!step.dialog_typed.empty()) test.typing.emplace(step.dialog_typed.string());
    if (step.before) step.before(test);
    std::string sized;
    if (step.window_width > 0) {
        gtk_window_resize(test.window, step.window_width, step.window_height);
        sized = "await waitFor(() => window.innerWidth === " + std::to_string(step.window_width) +
                ", 'the window at its new size');\n";
    }
    const std::string script = std::string(page_prelude) + "try {\n" + sized + step.body +
                               "\n} catch (error) { check('the step finished', false, String(error)); }\nreturn { checks, measured };";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "folder", "s", test.project.c_str());
    g_variant_dict_insert(&arguments, "projectName", "s", test.project_name.c_str());
    g_variant_dict_insert(&arguments, "restoreTarget", "s", test.restore_target.c_str());
    g_variant_dict_insert(&arguments, "secondFolder", "s", test.second_project.c_str());
    g_variant_dict_insert(&arguments, "secondName", "s", test.second_project_name.c_str());
    webkit_web_view_call_async_javascript_function(test.view, script.c_str(), -1, g_variant_dict_end(&arguments),
                                                   nullptr, nullptr, nullptr, on_step_finished, &test);
}

// Drives the running page through the test's steps.
folioxen::host::testing::PageDriver step_driver(EndToEnd& test) {
    return folioxen::host::testing::PageDriver(240, {
        .started = [&test](GtkWindow* window, WebKitWebView* view) {
            test.window = window;
            test.view = view;
            g_timeout_add(150, answer_dialogs, &test);
        },
        .loaded = [&test](WebKitWebView*) { run_next_step(test); },
        .gave_up = [&test](const std::string& what) { test.record(false, "the checks " + what); },
    });
}

// The id of the first section of `project`, or the empty text.
std::string first_section_id(const fs::path& project) {
    folioxen::LocalCommandRequest request;
    request.command = "list_sections";
    request.project_path = project.string();
    auto sections = folioxen::execute_local_command(std::move(request));
    const Json rows = sections ? sections->data.value() : Json::array();
    return rows.is_array() && !rows.empty() ? rows[0].value("sectionId", "") : "";
}

// Runs the engine's developer tool folioxen-task-seed with `arguments`, as a
// script would, and records whether it succeeded as `what`. Gives the task
// it printed, or null when it failed.
Json run_task_seed(EndToEnd& test, const std::vector<std::string>& arguments, const std::string& what) {
    std::vector<const char*> argv{FOLIOXEN_TASK_SEED_PROGRAM};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    gchar* output = nullptr;
    gchar* errors = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  &output, &errors, &wait_status, &error) != FALSE;
    const bool succeeded = ran && g_spawn_check_wait_status(wait_status, nullptr) != FALSE;
    test.record(succeeded, what, Json(ran ? std::string(succeeded ? output : errors) : std::string(error->message)));
    Json task = succeeded ? Json::parse(output, nullptr, false) : Json(nullptr);
    g_free(output);
    g_free(errors);
    if (error != nullptr) g_error_free(error);
    return task;
}

// Seeds one queued task for the project's first section.
void seed_task(EndToEnd& test) {
    run_task_seed(test, {"create", test.project.string(), "e2e-seeded-task", first_section_id(test.project), "draft",
                         "write_agent"},
                  "folioxen-task-seed created a queued task");
}

// The steps of the check, in the order the author would take them.
std::vector<Step> end_to_end_steps(const EndToEnd& test) {
    return {
        {"01-recent-project-restored", {}, R"JS(
await waitFor(() => notice() === rebuilt(folder) || notice().startsWith('本地项目读取失败'), 'the first load');
check('the notice names the rebuilt project', notice() === rebuilt(folder), notice());
const names = [...document.querySelectorAll('.project-card h3')].map((title) => title.textContent);
check('a project card shows the project name', names.includes(projectName), names);
)JS", {}},
        {.name = "02-nothing-to-run-1280x820", .needs = {"get_task_execution_workspace"}, .body = R"JS(
const panel = await waitFor(() => region('本地任务执行器'), 'the task executor panel');
const runNext = findButton(' 执行下一项', panel);
check('the executor has the button " 执行下一项"', runNext !== undefined);
check('a new project has nothing to run: " 执行下一项" is disabled', runNext?.disabled === true, runNext?.disabled ?? null);
panel.scrollIntoView();
)JS", .window_width = 1280, .window_height = 820},
        {.name = "03-seeded-task-runnable-1280x820", .needs = {"get_task_execution_workspace", "list_projects"},
         .body = R"JS(
await clickAndAwaitReload('刷新项目', folder);
const panel = await waitFor(() => region('本地任务执行器'), 'the task executor panel');
const runNext = findButton(' 执行下一项', panel);
check('with a seeded task " 执行下一项" is enabled', runNext?.disabled === false, runNext?.disabled ?? null);
panel.scrollIntoView();
)JS", .before = seed_task, .window_width = 1280, .window_height = 820},
        {"04-saved-twice", {"save_editor_draft", "get_editor_document", "list_artifact_versions"}, R"JS(
window.scrollTo(0, 0);
const editorText = () => document.querySelector('textarea[aria-label="本地稿件编辑区"]');
await waitFor(editorText, 'the editor');
const panel = editorText().closest('section');
for (const version of [2, 3]) {
  const textarea = editorText();
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  setValue.call(textarea, `${textarea.value}\n\n第${version}版新增的一段。`);
  textarea.dispatchEvent(new Event('input', { bubbles: true }));
  const save = await waitFor(() => {
    const button = findButton('保存新版本', panel);
    return button && !button.disabled ? button : null;
  }, 'an enabled save button');
  // Two saves end on the same notice text, so the editor's new base version
  // (or a failure notice) tells that this one has ended.
  const seen = watchNotices();
  save.click();
  await waitFor(() => metric(panel, '基线版本') === `v${version}` || seen.some((text) => text.startsWith('本地命令失败')),
    `save ${version - 1}`);
  check(`save ${version - 1} is confirmed in the notice line`, notice().startsWith('已保存'), notice());
  check(`the editor now starts from v${version}`, metric(panel, '基线版本') === `v${version}`, metric(panel, '基线版本'));
}
check('no save conflict is shown', panel.querySelector('.alert-box') === null, panel.querySelector('.alert-box')?.textContent);
const sections = await engine('list_sections', folder);
const artifactId = sections.find((section) => section.artifactId)?.artifactId;
const versions = (await engine('list_artifact_versions', folder, { artifactId })).map((row) => row.versionNo);
check('the engine holds versions 1, 2 and 3 of the draft', JSON.stringify(versions) === '[1,2,3]', versions);
const saved = (await engine('list_artifacts', folder)).find((artifact) => artifact.artifactId === artifactId);
const row = [...(region('Artifact面板')?.querySelectorAll('.artifact-row') ?? [])]
  .find((item) => item.querySelector('.path-line')?.textContent === saved?.path);
const rowLine = row?.querySelector('.small.block')?.textContent ?? null;
check('the artifact row shows the last saved version and its hash', saved !== undefined &&
  rowLine === `v3 · ${saved.artifactType} · ${saved.sha256}`, rowLine);
)JS", {}},
        {.name = "05-import-notice-outlasts-reload", .needs = {"import_sources", "get_privacy_policy_workspace"},
         .body = R"JS(
const sourceRows = () => region('资料隐私与发送策略')?.querySelectorAll('h3').length ?? 0;
const before = sourceRows();
await clickAndAwait('导入资料', () => sourceRows() > before, 'the imported source in the reloaded view');
// The reload's answers have arrived once the source shows; the outcome must still be there.
check('the reload after the import shows the source', sourceRows() > before, { before, after: sourceRows() });
check('the import outcome is still in the notice line after the reload', notice() === '资料导入完成：成功 1，失败 0，stale 0。', notice());
)JS", .dialog_file = test.source_file},
        {.name = "06-simulation-question-1280x820", .needs = {"simulate_agent_workflow"}, .body = R"JS(
window.scrollTo(0, 0);
findButton('开始模拟', toolbar()).click();
const question = await waitFor(openDialog, 'the question before the simulation');
check('"开始模拟" on a project asks first', question.textContent.includes('开始模拟？'), question.textContent);
check('the question says the draft of section 1.1 is replaced and its older versions stay',
  question.textContent.includes('第 1.1 节的草稿') && question.textContent.includes('旧版本仍保留在版本历史中'), question.textContent);
)JS", .window_width = 1280, .window_height = 820},
        {"07-simulation-declined-then-run", {"simulate_agent_workflow", "list_artifact_versions"}, R"JS(
const sections = await engine('list_sections', folder);
const artifactId = sections.find((section) => section.artifactId)?.artifactId;
const versionsOf = async () => (await engine('list_artifact_versions', folder, { artifactId })).map((row) => row.versionNo);
const eventCount = async () => (await engine('list_agent_events', folder)).length;
const versionsBefore = await versionsOf();
const eventsBefore = await eventCount();
findButton('取消', openDialog()).click();
await waitFor(() => !openDialog(), 'the question to close');
// Commands run one at a time in the order sent, so these reads come after
// anything the declined question could have sent.
check('declining left the draft\'s versions unchanged', JSON.stringify(await versionsOf()) === JSON.stringify(versionsBefore),
  { before: versionsBefore });
check('declining wrote no events', (await eventCount()) === eventsBefore, eventsBefore);

const strip = () => [...region('十二阶段工作流').querySelectorAll('.stage .status-pill')].map((pill) => pill.textContent);
const stripBefore = strip();
findButton('开始模拟', toolbar()).click();
const goAhead = await waitFor(() => openDialog() && findButton('开始模拟', openDialog()), 'the question again');
goAhead.click();
await waitFor(() => JSON.stringify(strip()) !== JSON.stringify(stripBefore) || notice().startsWith('本地'),
  'the view after the simulation');
check('going ahead ran the simulation: the stage strip changed', JSON.stringify(strip()) !== JSON.stringify(stripBefore),
  { before: stripBefore, after: strip() });
check('the simulation\'s notice outlasts its reload', notice() === '正常完成演示事件已通过本地命令重放。（native）', notice());
const versionsAfter = await versionsOf();
check('the simulation added a version and kept the author\'s', versionsAfter.length > versionsBefore.length &&
  versionsBefore.every((version) => versionsAfter.includes(version)), { before: versionsBefore, after: versionsAfter });
const events = document.querySelectorAll('section[aria-label="Agent事件时间线"] li, section[aria-label="Agent事件时间线"] article').length;
check('the event timeline shows the simulation\'s events', events > 0, events);
)JS", {}},
        {"08-restored-into-new-folder", {"create_project_backup", "list_project_backups", "restore_project_backup"}, R"JS(
await clickAndAwait('创建备份', () => findButton('恢复到新目录'), 'the backup in the reloaded view');
check('the backup\'s outcome outlasts the reload', notice().startsWith('本地备份已生成：'), notice());
const restore = await waitFor(() => findButton('恢复到新目录'), 'the restore button');
restore.click();
await waitFor(() => cardPaths().includes(restoreTarget) || notice().startsWith('本地命令失败') ||
  notice().startsWith('本地项目读取失败'), 'the restored project to load');
check('the restored project was loaded from the picked folder', cardPaths().includes(restoreTarget), cardPaths());
check('the notice names the restored folder', notice() === `备份已恢复到新目录：${restoreTarget}。`, notice());
check('its card shows the project name', cardNames().includes(projectName), cardNames());
const recent = await globalThis.hostBridge.invoke('folioxen_list_recent_projects');
check('the restored folder heads the recent list', recent[0] === restoreTarget, recent);
)JS", test.restore_target},
        {.name = "09-opened-the-second-project", .needs = {"open_project"}, .body = R"JS(
window.scrollTo(0, 0);
await clickAndAwait('打开项目', () => cardNames().includes(secondName), 'the second project\'s card');
check('the card names the second project', JSON.stringify(cardNames()) === JSON.stringify([secondName]), cardNames());
check('the card shows the second project\'s folder', JSON.stringify(cardPaths()) === JSON.stringify([secondFolder]), cardPaths());
check('the notice names the second project', notice() === `已通过本地命令打开项目 ${secondFolder}。（native）`, notice());
const recent = await globalThis.hostBridge.invoke('folioxen_list_recent_projects');
check('the second project heads the recent list', recent[0] === secondFolder, recent);
)JS", .dialog_folder = test.second_project, .after = [](EndToEnd& run) {
            const std::string beside = run.restore_target.parent_path().string();
            run.record(run.dialog_opened_in == beside, "the folder dialog opened beside the open project, in " + beside,
                       run.dialog_opened_in);
        }},
        {.name = "10-second-project-1280x820", .body = "window.scrollTo(0, 0);", .window_width = 1280,
         .window_height = 820},
        {.name = "11-second-project-760x640", .body = "window.scrollTo(0, 0);", .window_width = 760,
         .window_height = 640},
        {.name = "12-task-executor-760x640", .needs = {"get_task_execution_workspace"},
         .body = "(await waitFor(() => region('本地任务执行器'), 'the task executor panel')).scrollIntoView();",
         .window_width = 760, .window_height = 640},
    };
}

// Makes a project the checks open, with the default outline so that the
// editor has a first draft.
bool create_project(const fs::path& folder, const std::string& name) {
    folioxen::LocalCommandRequest request;
    request.command = "create_test_project";
    request.payload = Json{{"rootPath", folder.string()},
                           {"name", name},
                           {"initialChapterTitle", "第一章"},
                           {"initialSectionCount", 3}};
    auto created = folioxen::execute_local_command(std::move(request));
    if (!created) std::fprintf(stderr, "create_test_project failed: %s\n", created.error().message().c_str());
    return created.has_value();
}

void write_recent_list(const fs::path& file, const fs::path& project) {
    std::ofstream(file) << Json{{"version", 1}, {"projects", {project.string()}}}.dump(2);
    setenv("FOLIOXEN_RECENT_PROJECTS_FILE", file.c_str(), 1);
}

// A project of its own for the steps below, so that they hold whatever
// earlier steps left open: one real task of it run to completion with the
// engine's developer tool, created and queued, started and completed.
void make_project_with_completed_task(EndToEnd& test, const fs::path& folder) {
    if (!create_project(folder, "清空事件之书")) {
        test.record(false, "the project of the clearing steps was created");
        return;
    }
    const std::string project = folder.string();
    const Json task = run_task_seed(
        test, {"create", project, "e2e-completed-task", first_section_id(folder), "draft", "write_agent"},
        "folioxen-task-seed created a task");
    const std::string task_id = task.is_object() ? task.value("taskId", "") : "";
    if (task_id.empty()) return;
    run_task_seed(test, {"transition", project, task_id, "running", "agent.started", "写作 Agent 已开始"},
                  "folioxen-task-seed started the task");
    run_task_seed(test, {"transition", project, task_id, "completed", "task.completed", "任务已完成"},
                  "folioxen-task-seed completed the task");
}

// "清空事件" deletes the open project's whole event stream: the author is
// asked first, declining leaves every event, going ahead empties it. Then an
// outcome notice set with the page scrolled to its end must be in the window.
// The steps open a project of their own first.
std::vector<Step> clearing_and_notice_steps(const EndToEnd& test) {
    const fs::path folder = fs::canonical(test.scratch) / "清空事件之书";
    const std::string inputs = "const clearFolder = " + Json(folder.string()).dump() + ";\n" + R"JS(
const eventCount = async () => (await engine('list_agent_events', clearFolder)).length;
const completedTasks = () => metric(region('项目概览'), '已完成任务');
)JS";
    std::vector<Step> steps = {
        {.name = "13-clear-events-question-1280x820",
         .needs = {"open_project", "list_agent_events", "clear_demo_events"},
         .body = inputs + R"JS(
window.scrollTo(0, 0);
await clickAndAwait('打开项目', () => cardPaths().includes(clearFolder) && notice() !== `正在读取本地项目：${clearFolder}。`,
  'the clearing steps\' project');
check('the clearing steps\' project is open', JSON.stringify(cardPaths()) === JSON.stringify([clearFolder]), cardPaths());
// Kept in the page for the next step: read before the button is pressed,
// so that a command sent unasked cannot hide in it.
globalThis.eventsBeforeClearing = await eventCount();
check('the real task left its events in the stream', globalThis.eventsBeforeClearing >= 4, globalThis.eventsBeforeClearing);
check('the overview counts the completed task', completedTasks() === '1', completedTasks());
findButton('清空事件', toolbar()).click();
const question = await waitFor(openDialog, 'the question before clearing the events');
check('"清空事件" on a project asks first', question.textContent.includes('清空事件？'), question.textContent);
check('the question says every event goes, real tasks\' included',
  question.textContent.includes('全部事件') && question.textContent.includes('真实任务'), question.textContent);
check('the focus starts on "取消"', document.activeElement === findButton('取消', question),
  document.activeElement?.textContent ?? null);
)JS",
         .dialog_folder = folder,
         .before = [folder](EndToEnd& run) { make_project_with_completed_task(run, folder); },
         .window_width = 1280,
         .window_height = 820},
        {.name = "14-clear-events-declined-then-accepted",
         .needs = {"list_agent_events", "clear_demo_events"},
         .body = inputs + R"JS(
const before = globalThis.eventsBeforeClearing;
const noticeBefore = notice();
const question = await waitFor(openDialog, 'the question the step before left open');
findButton('取消', question).click();
await waitFor(() => !openDialog(), 'the question to close');
// Commands run one at a time in the order sent, so this read comes after
// anything the declined question could have sent.
check('declining left every event', (await eventCount()) === before, before);
check('declining changed no notice', notice() === noticeBefore, notice());
check('the overview still counts the completed task', completedTasks() === '1', completedTasks());

findButton('清空事件', toolbar()).click();
const goAhead = await waitFor(() => openDialog() && findButton('清空事件', openDialog()), 'the question again');
goAhead.click();
await waitFor(() => completedTasks() === '0' || notice().startsWith('本地命令失败') || notice().startsWith('本地项目读取失败'),
  'the view after clearing');
check('going ahead emptied the stream', (await eventCount()) === 0, await eventCount());
check('the overview counts no completed task', completedTasks() === '0', completedTasks());
check('the outcome is in the notice line', notice() === '演示事件已通过本地命令清空。（native）', notice());
)JS"},
    };
    // The backup's outcome with the page scrolled to its end, at both sizes.
    for (const auto& [width, height] : {std::pair{1280, 820}, std::pair{760, 640}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        steps.push_back({.name = "15-backup-notice-at-page-end-" + size,
                         .needs = {"create_project_backup", "list_project_backups"},
                         .body = R"JS(
const backups = () => metric(region('本地备份'), '备份数量');
const before = await waitFor(backups, 'the backup panel');
const page = document.documentElement;
window.scrollTo(0, page.scrollHeight);
await waitFor(() => window.scrollY > 0 && window.scrollY + window.innerHeight >= page.scrollHeight - 1, 'the page at its end');
findButton('创建备份', region('本地备份')).click();
await waitFor(() => backups() !== before || notice().startsWith('本地命令失败') || notice().startsWith('本地项目读取失败'),
  'the backup in the reloaded view');
check('the backup\'s outcome is in the notice line', notice().startsWith('本地备份已生成：'), notice());
const rect = (selector) => {
  const { top, bottom } = document.querySelector(selector).getBoundingClientRect();
  return { top: Math.round(top), bottom: Math.round(bottom) };
};
const bar = rect('.notice-bar');
const text = rect('.notice-text');
const inWindow = (box) => box.top >= 0 && box.bottom <= window.innerHeight;
check(`at ${window.innerWidth}x${window.innerHeight} the notice is inside the window`, inWindow(bar) && inWindow(text),
  { bar, text, window: window.innerHeight });
check('the notice takes one line at the window\'s top', bar.top === 0 && text.bottom <= 40, { bar, text });
check('the page is still scrolled far down, where the author clicked', window.scrollY > window.innerHeight,
  { scrollY: window.scrollY, height: page.scrollHeight });
)JS",
                         .window_width = width,
                         .window_height = height});
    }
    return steps;
}

// The page's script that times loads: the first one, then `loads` reloads
// through the project list's refresh button.
constexpr std::string_view view_load_script = R"JS(
await waitFor(() => notice() === rebuilt(folder) || notice().startsWith('本地项目读取失败'), 'the first load', 120000);
check('the first load succeeded', notice() === rebuilt(folder), notice());
if (notice() !== rebuilt(folder)) return checks;
const times = [];
for (let round = 0; round < loads; round += 1) {
  const marks = {};
  const observer = new MutationObserver(() => {
    if (notice() === `正在读取本地项目：${folder}。`) marks.start = performance.now();
    if (notice() === rebuilt(folder)) marks.end = performance.now();
  });
  observer.observe(document.querySelector('.notice-bar'), { childList: true, characterData: true, subtree: true });
  findButton('刷新项目').click();
  await waitFor(() => marks.end !== undefined, 'a reload', 120000);
  observer.disconnect();
  times.push(marks.end - marks.start);
}
check('view loads (ms), each seen to start and end', times.every((time) => Number.isFinite(time) && time >= 0),
  times.map((time) => Math.round(time)));

// The view's reads (`viewReads`, [command, payload] pairs, when given) sent
// straight through the bridge, without the page's mapping and drawing, then
// one dependency read per artifact, then the three editor reads of the first
// artifact one after another; `allReads` spans the three. Then the bridge
// alone: as many calls of a native command that reads no file.
if (viewReads.length === 0) return checks;
const artifactsRead = viewReads.findIndex(([command]) => command === 'list_artifacts');
const phases = { viewReads: [], dependencyReads: [], editorReads: [], allReads: [], bridgeOnly: [] };
for (let round = 0; round < loads; round += 1) {
  const first = performance.now();
  let start = first;
  const answers = await Promise.all(viewReads.map(([command, payload]) => engine(command, folder, payload ?? undefined)));
  phases.viewReads.push(Math.round(performance.now() - start));
  const artifacts = answers[artifactsRead] ?? [];
  start = performance.now();
  await Promise.all(artifacts.map((artifact) =>
    engine('get_artifact_dependencies', folder, { artifactId: artifact.artifactId })));
  phases.dependencyReads.push(Math.round(performance.now() - start));
  start = performance.now();
  if (artifacts.length > 0) {
    const artifactId = artifacts[0].artifactId;
    const document = await engine('get_editor_document', folder, { artifactId });
    await engine('list_artifact_versions', folder, { artifactId });
    if (document.currentVersionNo > 1) {
      await engine('diff_artifact_versions', folder,
        { artifactId, fromVersionNo: document.currentVersionNo - 1, toVersionNo: document.currentVersionNo });
    }
  }
  phases.editorReads.push(Math.round(performance.now() - start));
  phases.allReads.push(Math.round(performance.now() - first));
  start = performance.now();
  await Promise.all(artifacts.map(() => globalThis.hostBridge.invoke('folioxen_list_recent_projects')));
  phases.bridgeOnly.push(Math.round(performance.now() - start));
}
check('view phases (ms), one figure a load each', Object.values(phases).every((figures) =>
  figures.length === loads && figures.every((time) => Number.isFinite(time) && time >= 0)), phases);
)JS";

// `view_reads` is the JSON text of the view's reads as [command, payload]
// pairs, or empty to time the loads alone.
int run_view_load(const fs::path& project, int loads, std::string_view view_reads) {
    EndToEnd test;
    const folioxen::testing::TempFolder scratch;
    test.scratch = scratch.path();
    test.shots = test.scratch;
    test.project = fs::canonical(project);
    write_recent_list(test.scratch / "recent-projects.json", test.project);
    // `list_projects` of the refresh button searches the current folder.
    fs::current_path(test.scratch);
    const Json reads = view_reads.empty() ? Json::array() : Json::parse(view_reads, nullptr, false);
    const std::string inputs = "const loads = " + std::to_string(loads) + ";\nconst viewReads = " +
                               (reads.is_array() ? reads : Json::array()).dump() + ";\n";
    test.steps.push_back({"view-load", {}, inputs + std::string(view_load_script), {}, false});
    const auto driver = step_driver(test);
    const int status = folioxen::host::run(&driver);
    return status == 0 && test.failures == 0 ? 0 : 1;
}

// The page's script of one panel screenshot: waits for the window's size,
// scrolls the panel to the top and checks its boxes. A box whose content is
// wider than the box must clip it and carry the whole text as its tooltip;
// a section title keeps the room of six characters.
constexpr std::string_view panel_shot_script = R"JS(
await waitFor(() => window.innerWidth === width && window.innerHeight === height, `the window at ${width}x${height}`);
const panel = await waitFor(() => region(panelName), `the panel ${panelName}`);
panel.scrollIntoView({ block: 'start' });
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const overflowing = [...panel.querySelectorAll('*')].filter((element) => {
  const style = getComputedStyle(element);
  if (style.display.startsWith('inline') || element.scrollWidth <= element.clientWidth + 1) return false;
  // A scrolling list is meant to be wider inside than out.
  if (style.overflowX === 'auto' || style.overflowX === 'scroll') return false;
  return style.overflowX === 'visible' || element.getAttribute('title') === null;
}).map((element) => `${element.className} "${element.textContent.slice(0, 60)}"`);
check(`${panelName} at ${width}x${height}: no text runs out of its box untold`, overflowing.length === 0, overflowing.slice(0, 5));
const titles = [...panel.querySelectorAll('.section-title')];
if (titles.length > 0) {
  const probe = document.createElement('span');
  probe.style.font = getComputedStyle(titles[0]).font;
  probe.style.position = 'absolute';
  probe.textContent = '分节标题六字';
  document.body.append(probe);
  const six = probe.getBoundingClientRect().width;
  probe.remove();
  const narrow = titles.filter((title) => title.getBoundingClientRect().width < six - 0.5).length;
  check(`section titles at ${width}x${height} keep six characters (${Math.round(six)} px)`, narrow === 0, narrow);
}
)JS";

// The panels the screenshots show, by accessible name and file name.
constexpr std::pair<std::string_view, std::string_view> SHOT_PANELS[] = {
    {"章节与分节", "sections"},      {"Artifact面板", "artifacts"},  {"合稿与交付", "delivery"},
    {"任务产物提交", "submission"}, {"十二阶段工作流", "stages"},
};

// The scripts of the focused lists' screenshots. `listOf` finds a list that
// takes the focus by its accessible name; `ringOf` measures its focus ring
// for `check_ring`. First the list's top goes to the window's top and the
// control the Tab order reaches just before the list takes the focus,
// without scrolling; then Tab is pressed and the list shown focused; then
// its top goes 60% down the window, so that its box runs past the window's
// foot, and End is pressed once: the last entry must show inside the window
// and the list's box; last, the list's foot is shown.
constexpr std::string_view list_prelude = R"JS(
await waitFor(() => window.innerWidth === width && window.innerHeight === height, `the window at ${width}x${height}`);
const size = `${width}x${height}`;
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
// Resolves once the page has not changed for three frames in a row: the
// windowed lists have drawn what the scroll position asks for.
const settled = async () => {
  let changed = true;
  const observer = new MutationObserver(() => { changed = true; });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  for (let still = 0; still < 3; still = changed ? 0 : still + 1) {
    changed = false;
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
  observer.disconnect();
};
const listOf = () => document.querySelector(`[aria-label="${listName}"][tabindex="0"]`);
const list = await waitFor(listOf, `the list ${listName}`);
const noticeFoot = () => document.querySelector('.notice-bar')?.getBoundingClientRect().bottom ?? 0;
const ringOf = (element) => {
  const style = getComputedStyle(element);
  const { left, top, right, bottom } = element.getBoundingClientRect();
  return { left, top, right, bottom, width: Number.parseFloat(style.outlineWidth) || 0,
    offset: Number.parseFloat(style.outlineOffset) || 0, colour: style.outlineColor.match(/\d+/g).slice(0, 3).map(Number),
    scale: window.devicePixelRatio, window: [window.innerWidth, window.innerHeight], floor: noticeFoot() };
};
// Marks the frame that holds the step's last change with a 2 px square at
// the window's top left corner, on the notice bar, in a colour of the step's
// own: the window is read once it shows that colour there.
const markFrame = () => {
  const count = (globalThis.framesMarked ?? 0) + 1;
  globalThis.framesMarked = count;
  const colour = [255, (count * 47) % 256, (count * 113) % 256];
  let mark = document.getElementById('frame-mark');
  if (mark === null) {
    mark = document.createElement('div');
    mark.id = 'frame-mark';
    mark.style.cssText = 'position: fixed; left: 0; top: 0; width: 2px; height: 2px; z-index: 2147483647; pointer-events: none;';
    document.body.append(mark);
  }
  mark.style.background = `rgb(${colour.join(', ')})`;
  return colour;
};
)JS";

// The control before the list is chosen once the page has been scrolled and
// has settled: a windowed list above draws other entries then.
constexpr std::string_view list_before_tab_script = R"JS(
list.scrollIntoView({ block: 'start' });
await settled();
const before = [...document.querySelectorAll('button:not(:disabled), input, textarea, select, a[href], [tabindex="0"]')]
  .filter((element) => element.compareDocumentPosition(list) & Node.DOCUMENT_POSITION_FOLLOWING &&
    !list.contains(element) && element.getClientRects().length > 0);
before.at(-1).focus({ preventScroll: true });
await settled();
)JS";

constexpr std::string_view list_focused_script = R"JS(
let focused = true;
await waitFor(() => document.activeElement === list, `${listName} to take the focus from Tab`, 10000).catch(() => { focused = false; });
check(`${listName} at ${size}: Tab gives it the focus, and it shows it`, focused && list.matches(':focus-visible'),
  document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName ?? null);
await frames();
measured = { ring: ringOf(list), mark: markFrame() };
)JS";

constexpr std::string_view list_placed_script = R"JS(
window.scrollBy(0, list.getBoundingClientRect().top - window.innerHeight * 0.6);
await frames();
const box = list.getBoundingClientRect();
check(`${listName} at ${size}: focused, its box running past the window's foot`,
  document.activeElement === list && box.bottom > window.innerHeight, { top: box.top, bottom: box.bottom });
)JS";

// A list taller than the window shows its foot, and the ring's, only once
// the page is scrolled on.
constexpr std::string_view list_foot_script = R"JS(
const box = list.getBoundingClientRect();
if (box.bottom + 4 > window.innerHeight) window.scrollBy(0, box.bottom - window.innerHeight * 0.7);
await frames();
check(`${listName} at ${size}: still focused, its foot in the window`, document.activeElement === list &&
  list.getBoundingClientRect().bottom + 4 <= window.innerHeight, list.getBoundingClientRect().bottom);
measured = { ring: ringOf(list), mark: markFrame() };
)JS";

constexpr std::string_view list_end_script = R"JS(
const count = Number(list.querySelector('[aria-setsize]')?.getAttribute('aria-setsize'));
const last = () => list.querySelector(`:scope > [aria-posinset="${count}"]`);
const shown = () => {
  const entry = last()?.getBoundingClientRect();
  const own = list.getBoundingClientRect();
  return entry !== undefined && entry.top >= Math.max(own.top, noticeFoot()) - 0.5 &&
    entry.bottom <= Math.min(own.bottom, window.innerHeight) + 0.5;
};
let reached = true;
await waitFor(shown, 'the last entry inside the window', 10000).catch(() => { reached = false; });
const entry = last()?.getBoundingClientRect();
check(`${listName} at ${size}: one End shows its last entry (${count}) inside the window`, reached,
  { entry: entry === undefined ? null : [entry.top, entry.bottom], list: [list.getBoundingClientRect().top,
    list.getBoundingClientRect().bottom], window: window.innerHeight, focused: document.activeElement === list });
await frames();
measured = { ring: ringOf(list), mark: markFrame() };
)JS";

// The pixels of a screenshot of the window (an RGB24 image) and the
// window's top rows that the notice bar covers.
struct WindowPixels {
    const unsigned char* data;
    int stride;
    int width;
    int height;
    int floor;
};

// One side of a focus ring on a screenshot: the band from `band_from` to
// `band_to` across the side (in either order), the side's length from
// `along_from` to `along_to`, in device pixels. Every pixel along the side,
// but for the rounded corners, must have the ring's colour somewhere across
// the band; where content covers the ring or a box clips it, some have not.
// Gives the count of those, or "out of sight".
Json ring_side(const WindowPixels& pixels, bool horizontal, const std::array<int, 3>& colour, double band_from,
               double band_to, double along_from, double along_to) {
    constexpr int TOLERANCE = 28;
    constexpr int CORNER = 3;
    const int band_first = static_cast<int>(std::floor(std::min(band_from, band_to)));
    const int band_last = static_cast<int>(std::ceil(std::max(band_from, band_to))) - 1;
    const int across_floor = horizontal ? pixels.floor : 0;
    const int across_limit = horizontal ? pixels.height : pixels.width;
    const int first = std::max(static_cast<int>(std::ceil(along_from)) + CORNER, horizontal ? 0 : pixels.floor);
    const int last = std::min(static_cast<int>(std::floor(along_to)) - CORNER, (horizontal ? pixels.width : pixels.height) - 1);
    if (band_first < across_floor || band_last >= across_limit || last - first < 8) return "out of sight";
    // A pixel of slack on each side of the band, for rounding, inside the window.
    const int from = std::max(band_first - 1, across_floor);
    const int to = std::min(band_last + 1, across_limit - 1);
    int missing = 0;
    Json first_missing = nullptr;
    for (int along = first; along <= last; ++along) {
        bool drawn = false;
        for (int across = from; across <= to && !drawn; ++across) {
            drawn = horizontal ? pixel_near(pixels.data, pixels.stride, along, across, colour, TOLERANCE)
                               : pixel_near(pixels.data, pixels.stride, across, along, colour, TOLERANCE);
        }
        if (!drawn && missing++ == 0) first_missing = along;
    }
    return {{"length", last - first + 1}, {"missing", missing}, {"first missing", first_missing}};
}

// Checks, on a screenshot of the window, the focus ring the step's script
// measured (`ring` of `test.measured`: the box and the window in CSS pixels,
// the outline's width, offset and colour, and the foot of the notice bar,
// which covers the window's top): each side of the ring in sight must be
// drawn whole. Sides out of sight are named as such.
void check_ring(EndToEnd& test, cairo_surface_t* shot, const std::string& what) {
    const Json ring = test.measured.is_object() ? test.measured.value("ring", Json()) : Json();
    if (!ring.is_object() || cairo_image_surface_get_format(shot) != CAIRO_FORMAT_RGB24) {
        test.record(false, what + ": the ring was measured on the window's pixels", ring);
        return;
    }
    const double scale = ring.value("scale", 1.0);
    cairo_surface_flush(shot);
    const WindowPixels pixels{cairo_image_surface_get_data(shot), cairo_image_surface_get_stride(shot),
                              cairo_image_surface_get_width(shot), cairo_image_surface_get_height(shot),
                              static_cast<int>(std::ceil(ring.value("floor", 0.0) * scale))};
    const std::array<int, 3> colour{ring["colour"][0].get<int>(), ring["colour"][1].get<int>(),
                                    ring["colour"][2].get<int>()};
    // The ring's band lies between the box grown by the offset and the box
    // grown by the offset and the width.
    const double inner = ring.value("offset", 0.0) * scale;
    const double outer = inner + ring.value("width", 0.0) * scale;
    const double left = ring["left"].get<double>() * scale, right = ring["right"].get<double>() * scale;
    const double top = ring["top"].get<double>() * scale, bottom = ring["bottom"].get<double>() * scale;
    const Json sides = {
        {"top", ring_side(pixels, true, colour, top - inner, top - outer, left - inner, right + inner)},
        {"bottom", ring_side(pixels, true, colour, bottom + inner, bottom + outer, left - inner, right + inner)},
        {"left", ring_side(pixels, false, colour, left - inner, left - outer, top - inner, bottom + inner)},
        {"right", ring_side(pixels, false, colour, right + inner, right + outer, top - inner, bottom + inner)},
    };
    bool whole = true;
    bool seen = false;
    for (const Json& side : sides) {
        if (side.is_string()) continue;
        seen = true;
        whole = whole && side["missing"].get<int>() == 0;
    }
    test.record(whole && seen, what + ": the focus ring is drawn whole on every side in sight", sides);
}

// The lists the screenshots show focused, by accessible name and file name,
// and whether End is pressed on them.
struct ListShot {
    std::string_view name;
    std::string_view file;
    bool end;
};
constexpr ListShot SHOT_LISTS[] = {
    {"本地活动列表", "activity", false}, {"Agent事件时间线", "timeline", true}, {"版本差异", "diff", true},
    {"Markdown 结构", "outline", true},  {"Artifact列表", "artifact-list", true},
};

// The steps that focus `list` by Tab, shoot it and check its ring, then
// press End on it and check where its last entry shows, then shoot its foot.
std::vector<Step> list_steps(const ListShot& list, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string inputs = "const width = " + std::to_string(width) + ", height = " + std::to_string(height) +
                               ";\nconst listName = " + Json(list.name).dump() + ";\n" + std::string(list_prelude);
    const std::string prefix = size + "-" + std::string(list.file);
    const auto press = [](guint key) {
        return [key](EndToEnd& test) { folioxen::host::testing::press_key(GTK_WIDGET(test.window), key); };
    };
    const auto ring = [](std::string what) {
        return [what](EndToEnd& test, cairo_surface_t* shot) { check_ring(test, shot, what); };
    };
    std::vector<Step> steps;
    steps.push_back({.name = prefix + "-before-tab", .body = inputs + std::string(list_before_tab_script),
                     .screenshot = false, .window_width = width, .window_height = height});
    steps.push_back({.name = prefix + "-focused", .body = inputs + std::string(list_focused_script),
                     .before = press(GDK_KEY_Tab), .shot_check = ring(std::string(list.name) + " at " + size + " focused"),
                     .window_width = width, .window_height = height});
    if (!list.end) return steps;
    steps.push_back({.name = prefix + "-placed", .body = inputs + std::string(list_placed_script), .screenshot = false,
                     .window_width = width, .window_height = height});
    steps.push_back({.name = prefix + "-end", .body = inputs + std::string(list_end_script), .before = press(GDK_KEY_End),
                     .shot_check = ring(std::string(list.name) + " at " + size + " after End"),
                     .window_width = width, .window_height = height});
    steps.push_back({.name = prefix + "-foot", .body = inputs + std::string(list_foot_script),
                     .shot_check = ring(std::string(list.name) + " at " + size + " at its foot"),
                     .window_width = width, .window_height = height});
    return steps;
}

int run_screenshots(const fs::path& project, const fs::path& shots) {
    EndToEnd test;
    char folder_template[] = "/tmp/folioxen-screenshots-XXXXXX";
    test.scratch = mkdtemp(folder_template);
    test.shots = shots;
    fs::create_directories(test.shots);
    test.project = fs::canonical(project);
    write_recent_list(test.scratch / "recent-projects.json", test.project);
    fs::current_path(test.scratch);
    test.steps.push_back({"first-load", {}, R"JS(
await waitFor(() => notice() === rebuilt(folder) || notice().startsWith('本地项目读取失败'), 'the first load', 120000);
check('the project loaded', notice() === rebuilt(folder), notice());
)JS", {}, false});
    for (const auto& [width, height] : {std::pair{1280, 820}, std::pair{760, 640}}) {
        for (const auto& [name, file] : SHOT_PANELS) {
            const std::string inputs = "const width = " + std::to_string(width) + ", height = " +
                                       std::to_string(height) + ";\nconst panelName = " + Json(name).dump() + ";\n";
            Step step{std::to_string(width) + "x" + std::to_string(height) + "-" + std::string(file), {},
                      inputs + std::string(panel_shot_script), {}};
            step.window_width = width;
            step.window_height = height;
            test.steps.push_back(std::move(step));
        }
        for (const ListShot& list : SHOT_LISTS) std::ranges::move(list_steps(list, width, height), std::back_inserter(test.steps));
    }
    const auto driver = step_driver(test);
    const int status = folioxen::host::run(&driver);
    std::printf("%d failed; screenshots in %s\n", test.failures, test.shots.c_str());
    fs::remove_all(test.scratch);
    return status == 0 && test.failures == 0 ? 0 : 1;
}

// With no project loaded, "清空事件" on the demo fails (its folder is no
// project) and leaves an empty project list. From there the author opens a
// project with the empty list's "打开项目", typing its folder into the folder
// dialog: Ctrl+L, the path, Enter. The dialog has no start folder, so it must
// open in a real folder (the home folder, at first), where a typed path is
// taken; on the toolkit's "Recent" place it is not.
int run_without_project(const fs::path& shots) {
    EndToEnd test;
    const folioxen::testing::TempFolder scratch;
    test.scratch = scratch.path();
    test.shots = shots;
    fs::create_directories(test.shots);
    const fs::path home = test.scratch / "家";
    fs::create_directories(home);
    test.project = test.scratch / "键入的 书稿";
    test.project_name = "键入路径打开的书";
    if (!create_project(test.project, test.project_name)) return 1;
    test.project = fs::canonical(test.project);
    setenv("HOME", home.c_str(), 1);
    // No file yet: the recent list starts empty and the page loads no project.
    setenv("FOLIOXEN_RECENT_PROJECTS_FILE", (test.scratch / "recent-projects.json").c_str(), 1);
    fs::current_path(test.scratch);
    test.steps.push_back({.name = "no-project-demo-clearing-fails-1280x820", .needs = {"clear_demo_events"}, .body = R"JS(
window.scrollTo(0, 0);
const before = await globalThis.hostBridge.invoke('folioxen_list_recent_projects');
check('no project is loaded: the recent list is empty', before.length === 0 && !cardPaths().includes(folder), before);
findButton('清空事件', await waitFor(toolbar, 'the simulation toolbar')).click();
await waitFor(() => notice().startsWith('本地命令失败') || notice().startsWith('演示事件'), 'the demo\'s clearing to end');
check('"清空事件" fails in the demo, whose folder is no project', notice().startsWith('本地命令失败') &&
  notice().includes('examples/agent-ui-demo'), notice());
check('no question was asked with no project open', openDialog() === null, openDialog()?.textContent ?? null);
const empty = await waitFor(() => region('项目中心').querySelector('.empty-state'), 'the empty project list');
check('the project list is empty', cardPaths().length === 0, cardPaths());
check('the empty list offers "打开项目"', findButton('打开项目', empty) !== undefined, empty.textContent);
)JS", .window_width = 1280, .window_height = 820});
    test.steps.push_back({.name = "no-project-typed-folder-opened", .needs = {"open_project"}, .body = R"JS(
window.scrollTo(0, 0);
const empty = region('项目中心').querySelector('.empty-state');
if (empty === null) throw new Error('the project list is not empty: ' + JSON.stringify(cardPaths()));
// The notice line still shows the failed clearing, so the end is told by
// what the click brings: the card, or a notice of its own.
const seen = watchNotices();
findButton('打开项目', empty).click();
await waitFor(() => cardPaths().includes(folder) || seen.some((text) => text === '未选择项目目录。' ||
  text.startsWith('本地命令失败') || text.startsWith('本地项目读取失败')), 'the typed project\'s card');
check('the card shows the typed folder', JSON.stringify(cardPaths()) === JSON.stringify([folder]), cardPaths());
check('the card names the typed project', JSON.stringify(cardNames()) === JSON.stringify([projectName]), cardNames());
check('the notice names the typed folder', notice() === `已通过本地命令打开项目 ${folder}。（native）`, notice());
const recent = await globalThis.hostBridge.invoke('folioxen_list_recent_projects');
check('the recent list holds the typed folder', JSON.stringify(recent) === JSON.stringify([folder]), recent);
)JS", .after = [home](EndToEnd& run) {
        run.record(run.dialog_opened_in == home.string(), "with no start folder the dialog opened at home, " +
                   home.string(), run.dialog_opened_in);
    }, .window_width = 1280, .window_height = 820, .dialog_typed = test.project});
    const auto driver = step_driver(test);
    const int status = folioxen::host::run(&driver);
    test.record(status == 0, "the program without a project ends with status 0", status);
    return test.failures == 0 ? 0 : 1;
}

// Runs `run_without_project` in a program of its own: the page loads the
// recent project as it starts and never unloads it, so "no project loaded"
// needs a fresh start, and the window system's and the view's set-up is once
// per process.
bool run_without_project_apart(const fs::path& shots) {
    std::fflush(stdout);
    const std::string shots_text = shots.string();
    const char* argv[] = {"/proc/self/exe", "--without-project", shots_text.c_str(), nullptr};
    gint wait_status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                                  nullptr, nullptr, nullptr, &wait_status, &error) != FALSE;
    if (error != nullptr) g_error_free(error);
    return ran && g_spawn_check_wait_status(wait_status, nullptr) != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "--view-load") {
        return run_view_load(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5, argc >= 5 ? argv[4] : "");
    }
    if (argc == 4 && std::string_view(argv[1]) == "--screenshots") return run_screenshots(argv[2], argv[3]);
    if (argc == 3 && std::string_view(argv[1]) == "--without-project") return run_without_project(argv[2]);
    EndToEnd test;
    const folioxen::testing::TempFolder scratch;
    test.scratch = scratch.path();
    test.shots = argc >= 2 ? fs::path(argv[1]) : test.scratch / "screenshots";
    fs::create_directories(test.shots);
    test.project = test.scratch / "书稿";
    test.restore_target = test.scratch / "恢复的书稿";
    test.second_project = test.scratch / "第二本书";
    test.source_file = test.scratch / "来源一.md";
    fs::create_directories(test.restore_target);
    std::ofstream(test.source_file) << "# 来源一\n\n地方档案记载了河道的变迁。\n";
    if (!create_project(test.project, test.project_name) ||
        !create_project(test.second_project, test.second_project_name)) {
        return 1;
    }
    test.project = fs::canonical(test.project);
    test.restore_target = fs::canonical(test.restore_target);
    test.second_project = fs::canonical(test.second_project);
    test.source_file = fs::canonical(test.source_file);
    test.steps = end_to_end_steps(test);
    std::ranges::move(clearing_and_notice_steps(test), std::back_inserter(test.steps));
    write_recent_list(test.scratch / "recent-projects.json", test.project);
    fs::current_path(test.scratch);

    const auto driver = step_driver(test);
    const int status = folioxen::host::run(&driver);
    test.record(status == 0, "the program ends with status 0 when its window closes", status);
    test.record(run_without_project_apart(test.shots), "the checks without a project passed");
    std::printf("%d failed; screenshots in %s\n", test.failures, test.shots.c_str());
    return test.failures == 0 ? 0 : 1;
}
