// Self-test of the running host: starts the program as the author would (the
// real start-up, window, scheme and bridge, with the fixture page), then runs
// a script inside the page that calls the host through `hostBridge` and
// fetches assets from the app scheme, and checks every answer. Last, it sends
// the view to another address past the host's navigation decision, and checks
// that neither half of the bridge serves a page there. Exit status 0 when all
// checks pass.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "host.h"
#include "platform/bridge_messages.h"
#include "platform/bridge_protocol.h"
#include "platform/webview_window.h"
#include "support/check_log.h"
#include "support/page_driver.h"
#include "support/temp_folder.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The page-side half: every result is settled into {ok, value} or
// {ok: false, error, type} so one failure never hides the others.
constexpr const char* page_script = R"JS(
const bridge = globalThis.hostBridge;
const settle = (promise) => promise.then(
  (value) => ({ ok: true, value }),
  (error) => ({ ok: false, error, type: typeof error }));
const fetchText = async (path) => {
  const response = await fetch(path);
  return { status: response.status, type: response.headers.get('content-type'),
           policy: response.headers.get('content-security-policy'), text: await response.text() };
};
const results = {};
results.address = location.href;
results.fixtureStarted = globalThis.fixtureStarted === true;
results.frozen = Object.isFrozen(bridge) && Object.isFrozen(bridge.core) && bridge.core.invoke === bridge.invoke;
results.replaced = (() => { try { globalThis.hostBridge = null; } catch (error) {} return globalThis.hostBridge === bridge; })();
results.recent = await settle(bridge.invoke('folioxen_list_recent_projects'));
results.wrongCase = await settle(bridge.invoke('Folioxen_list_recent_projects'));
// Calls sent together, before any is answered, are each settled on their own, in order.
results.together = await Promise.all([
  settle(bridge.invoke('folioxen_list_recent_projects')),
  settle(bridge.invoke('Folioxen_list_recent_projects')),
  settle(bridge.invoke('folioxen_record_recent_project', { path: 5 })),
  settle(bridge.invoke('folioxen_list_recent_projects')),
]);
results.created = await settle(bridge.invoke('folioxen_local_command', { request: {
  command: 'create_test_project', payload: { rootPath: searchRoot + '/第一本书', name: '第一本书' } } }));
results.listProjects = await settle(bridge.core.invoke('folioxen_local_command',
  { request: { command: 'list_projects', searchRoot } }));
results.longDraft = await settle((async () => {
  const engine = async (command, payload) => (await bridge.invoke('folioxen_local_command',
    { request: { command, projectPath: longPath, payload } })).data;
  await bridge.invoke('folioxen_local_command', { request: { command: 'create_test_project',
    payload: { rootPath: longPath, name: '长稿', initialChapterTitle: '第一章', initialSectionCount: 1 } } });
  const [artifact] = await engine('list_artifacts');
  const opened = await engine('get_editor_document', { artifactId: artifact.artifactId });
  const text = Array.from({ length: 40000 }, (_, line) => `第${line}行 ` + 'x'.repeat(90)).join('\n');
  await engine('save_editor_draft', { artifactId: artifact.artifactId, baseVersionNo: opened.currentVersionNo, contents: text });
  const read = await engine('get_editor_document', { artifactId: artifact.artifactId });
  return { bytes: new TextEncoder().encode(read.content).length, same: read.content === text };
})());
// A frame of another origin inside the page (a sandboxed document has an
// opaque one) must not reach the host, whichever way it tries.
results.foreignFrame = await new Promise((resolve) => {
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.src = '/foreign.html#' + encodeURIComponent(foreignPath);
  addEventListener('message', (event) => {
    if (!event.data?.foreign) return;
    frame.remove();
    resolve(event.data.foreign);
  });
  document.body.append(frame);
});
results.missingProject = await settle(bridge.invoke('folioxen_local_command',
  { request: { command: 'list_chapters', projectPath: missingPath } }));
results.missingRequest = await settle(bridge.invoke('folioxen_local_command', {}));
results.unknownEngineCommand = await settle(bridge.invoke('folioxen_local_command',
  { request: { command: 'no_such_command' } }));
results.recordNumber = await settle(bridge.invoke('folioxen_record_recent_project', { path: 5 }));
results.record = await settle(bridge.invoke('folioxen_record_recent_project', { path: recordPath }));
results.revealMissing = await settle(bridge.invoke('folioxen_reveal_path', { request: { path: missingPath } }));
results.sourceMap = await fetchText('/assets/index-abc123.js.map');
results.unknownAsset = await fetchText('/no/such/asset.js');
results.script = await fetchText('/assets/index-abc123.js');
// A modal dialog spins a nested loop; the list call sent meanwhile must be
// answered after the dialog's call, not inside it. It is sent a turn after
// the dialog's call, once that one has left for the host.
const order = [];
const picked = settle(bridge.invoke('folioxen_pick_project_directory')).then((answer) => order.push(['pick', answer]));
await new Promise((resolve) => setTimeout(resolve, 0));
const listed = settle(bridge.invoke('folioxen_list_recent_projects')).then((answer) => order.push(['list', answer]));
await Promise.all([picked, listed]);
results.order = order;
results.sourceFilesCancelled = await settle(bridge.invoke('folioxen_pick_source_files'));
return results;
)JS";

// Addresses outside the app scheme the page tries to navigate to, in order;
// each reaches the host's navigation decision and, refused, is never fetched.
// (WebKit itself stops a page of another scheme from navigating to a file:
// address without asking, so there is no decision to wait for.)
constexpr std::string_view FOREIGN_ADDRESSES[] = {"https://example.invalid/"};

// Shared state of the whole self-test, passed as the user data of every callback below; each check
// lands in the inherited CheckLog through record(), and main's exit status depends on its failure
// count.
struct SelfTest : folioxen::host::testing::CheckLog {
    // Temporary root; every path the page is given lives under it.
    fs::path folder;
    // The recent list the host is expected to answer for the seeded file: only the folders that
    // exist, each once, in first-seen order.
    std::vector<std::string> seeded_existing;
    std::string search_root;
    std::string record_path;
    std::string missing_path;
    std::string long_path;     // a project whose draft runs to megabytes
    std::string foreign_path;  // what a refused call would have recorded
    // The three fixture files as bytes, read once in main, so fetched bodies can be compared
    // whole.
    std::string fixture_index;
    std::string fixture_map;
    std::string fixture_script;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::vector<std::string> calls_arrived;  // bridge call names, as the calls reach the host
    std::size_t next_navigation = 0;         // index into FOREIGN_ADDRESSES
    std::vector<std::string> navigations;    // addresses the view was asked to navigate to
    std::vector<std::string> foreign_loads;  // loads that began outside the app scheme
    bool left_app_address = false;           // the view was sent elsewhere on purpose
};

// Reads the file whole in binary mode; a file that cannot be opened yields an empty text.
std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The text under `key`, or "" when it is absent or not a text.
std::string text_of(const Json& object, const char* key) {
    // The object and key checks come first because operator[] on a const object with an absent key
    // is not allowed; a non-string value also gives "".
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
    return object[key].get<std::string>();
}

// Takes the results by value so the non-const operator[] can be used: an absent key then reads as
// null and its check fails, rather than stopping the run.
void verify(SelfTest& test, Json results) {
    if (!results.is_object()) {
        test.record(false, "the page script answered an object", results);
        return;
    }
    // An answer counts as refused only with ok exactly false, an error whose typeof was "string",
    // and exactly the given text.
    const auto refused_with = [](const Json& answer, const std::string& text) {
        return answer.value("ok", true) == false && text_of(answer, "type") == "string" &&
               text_of(answer, "error") == text;
    };
    test.record(text_of(results, "address") == "folioxen://localhost/index.html", "page served from the app scheme",
               results["address"]);
    test.record(results.value("fixtureStarted", false), "the page's own script ran");
    test.record(results.value("frozen", false), "hostBridge and hostBridge.core are frozen, one invoke");
    test.record(results.value("replaced", false), "hostBridge cannot be replaced");
    // The seeded file lists first, gone, second, first; the expected answer is [first, second], so
    // the gone folder and the repeated entry must both be dropped.
    test.record(results["recent"] == Json{{"ok", true}, {"value", test.seeded_existing}},
               "recent list answers the seeded file's existing entries", results["recent"]);
    test.record(refused_with(results["wrongCase"], "Command Folioxen_list_recent_projects not found"),
               "a name in another case is not found", results["wrongCase"]);
    // The four calls were sent at once; answers 0 and 3 must match the lone list call, 1 the case
    // refusal, 2 the numeric-path refusal, each in its own slot.
    const Json& together = results["together"];
    test.record(together.is_array() && together.size() == 4 && together[0] == results["recent"] &&
                   refused_with(together[1], "Command Folioxen_list_recent_projects not found") &&
                   text_of(together[2], "error").starts_with("invalid args `path`") && together[3] == results["recent"],
               "calls made together are settled each on its own, in order", together);
    test.record(results["created"].value("ok", false) && text_of(results["created"]["value"], "command") == "create_test_project",
               "create_test_project answers its envelope", results["created"]);
    // Only the project created just before lies under the search root, so exactly one entry, named
    // as created, is expected.
    Json& listed = results["listProjects"];
    test.record(listed.value("ok", false) && listed["value"].is_object() &&
                   text_of(listed["value"], "command") == "list_projects" && listed["value"]["data"].is_array() &&
                   listed["value"]["data"].size() == 1 && text_of(listed["value"]["data"][0], "name") == "第一本书",
               "list_projects answers the response envelope with the created project", listed);
    // The draft has 40,000 lines of 97 fixed bytes plus the line number's digits; with the
    // newlines that is 4,108,889 UTF-8 bytes, well over the 3,000,000 bound.
    const Json& long_draft = results["longDraft"];
    test.record(long_draft.value("ok", false) && long_draft["value"].value("same", false) &&
                   long_draft["value"].value("bytes", 0) > 3'000'000,
               "a draft of megabytes is saved and read back whole through the bridge", long_draft);
    // The frame posts a two-entry array, one per way it tried; both must report that nothing was
    // reached.
    const Json& frame = results["foreignFrame"];
    test.record(frame.is_array() && frame.size() == 2 && frame[0] == "no bridge" &&
                   frame[1] == "no way to its parent's bridge",
               "a frame of another origin has no way to the bridge", frame);
    // The page itself records three times (a number twice, then a path).
    test.record(std::ranges::count(test.calls_arrived, "folioxen_record_recent_project") == 3 &&
                   results["record"]["value"].is_array() &&
                   std::ranges::find(results["record"]["value"], Json(test.foreign_path)) ==
                       results["record"]["value"].end(),
               "no refused call reached the host or changed the recent list", results["record"]);
    // The engine's own text for a folder that does not exist, with the path embedded, must reach
    // the page unchanged.
    test.record(refused_with(results["missingProject"],
                            "项目目录不存在：" + test.missing_path + "。请重新选择本地项目目录。"),
               "an engine failure answers its Chinese text", results["missingProject"]);
    test.record(refused_with(results["missingRequest"],
                            "invalid args `request` for command `folioxen_local_command`: command "
                            "folioxen_local_command missing required key request"),
               "a call without request is refused by the argument reader", results["missingRequest"]);
    test.record(refused_with(results["unknownEngineCommand"], "invalid local command request: unknown command: no_such_command"),
               "an unknown engine command answers the engine's text", results["unknownEngineCommand"]);
    // The same numeric path also went out inside the batch above; each refusal comes from the
    // argument reader.
    test.record(refused_with(results["recordNumber"],
                            "invalid args `path` for command `folioxen_record_recent_project`: invalid type: "
                            "integer `5`, expected a string"),
               "a numeric path is refused", results["recordNumber"]);
    // The recorded path holds non-ASCII text and an emoji; comparing it whole shows it survived
    // the trip.
    test.record(results["record"].value("ok", false) && results["record"]["value"].is_array() &&
                   results["record"]["value"][0] == test.record_path,
               "recording puts the path first", results["record"]);
    test.record(refused_with(results["revealMissing"], "路径不存在，无法在本地文件管理器中显示。"),
               "revealing a missing path is refused", results["revealMissing"]);
    // headers.get gives null for an absent header, so a null policy means the map is served with
    // no content security policy.
    Json& map = results["sourceMap"];
    test.record(map.value("status", 0) == 200 && text_of(map, "text") == test.fixture_map &&
                   text_of(map, "type") == "application/json" && map["policy"].is_null(),
               "the source map's key answers the map, with no content policy", map);
    // An unknown asset path is answered with index.html and status 200, not a 404.
    Json& unknown = results["unknownAsset"];
    test.record(unknown.value("status", 0) == 200 && text_of(unknown, "text") == test.fixture_index &&
                   text_of(unknown, "type").starts_with("text/html"),
               "an unknown key answers index.html", unknown);
    test.record(text_of(results["script"], "text") == test.fixture_script &&
                   text_of(results["script"], "type").starts_with("text/javascript"),
               "the script is served whole as JavaScript", results["script"]);
    // A cancelled folder dialog answers null; the list call sent meanwhile must settle second.
    const Json expected_order = Json::array({Json::array({"pick", {{"ok", true}, {"value", nullptr}}}),
                                             Json::array({"list", {{"ok", true}, {"value", Json::array({test.record_path})}}})});
    test.record(results["order"].size() == 2 && results["order"][0] == expected_order[0] &&
                   results["order"][1][0] == "list",
               "a cancelled folder dialog answers null, and a call sent meanwhile is answered after it",
               results["order"]);
    test.record(results["sourceFilesCancelled"] == Json{{"ok", true}, {"value", Json::array()}},
               "a cancelled source-file dialog answers an empty list", results["sourceFilesCancelled"]);
}

// Cancels every file dialog that is shown; the folder dialog only once the
// list call the page sent with it has reached the host, so that call waits
// while the dialog's call is still unanswered.
gboolean cancel_dialogs(gpointer data) {
    // Until the folder dialog's call and a list call after it have both reached the host, nothing
    // is cancelled; for example [pick] waits, [pick, list] proceeds. The source-file dialog comes
    // later, so it is cancelled at once.
    const auto& arrived = static_cast<SelfTest*>(data)->calls_arrived;
    const auto pick = std::ranges::find(arrived, "folioxen_pick_project_directory");
    if (pick != arrived.end() && std::find(pick, arrived.end(), "folioxen_list_recent_projects") == arrived.end()) {
        return G_SOURCE_CONTINUE;
    }
    // The list does not own the windows; only the list itself is freed.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
        }
    }
    g_list_free(windows);
    // Stays installed for the whole run and checks again every 20 ms.
    return G_SOURCE_CONTINUE;
}

// Navigation away from the app scheme must be refused. The page is sent to
// each foreign address in turn; once the view has been asked to decide on
// it (and the host has decided, in the same emission), the next one goes;
// after the last, the page and the view must still be at the app's address
// and no load may have begun anywhere else.
void try_next_navigation(SelfTest& test);
// Declared ahead because the callbacks below call each other in a cycle.
void check_call_from_this_process(SelfTest& test, bool on_app_address);
void check_bridge_script(SelfTest& test);
void check_other_address(SelfTest& test);

// Last step of the navigation phase: the page's own address is read back and compared with the
// view's.
void on_address_read(GObject* view, GAsyncResult* result, gpointer data) {
    auto& test = *static_cast<SelfTest*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    gchar* address = value != nullptr ? jsc_value_to_string(value) : nullptr;
    const std::string page_address = address != nullptr ? address : "";
    g_free(address);
    if (value != nullptr) g_object_unref(value);
    const char* view_address = webkit_web_view_get_uri(test.view);
    // The page's address, the view's address and an empty record of foreign loads must all agree
    // that the view never left.
    test.record(page_address == "folioxen://localhost/index.html" && view_address != nullptr &&
                   std::string_view(view_address) == page_address && test.foreign_loads.empty(),
               "navigation away from the app scheme is refused",
               Json{{"page", page_address}, {"view", view_address != nullptr ? view_address : ""},
                    {"foreignLoads", test.foreign_loads}});
    // The direct message check must run while the view is still on the app's address; the bridge
    // script check ends by sending it away.
    check_call_from_this_process(test, true);
    check_bridge_script(test);
}

// Emission hook for every web view's decide-policy: values[1] is the decision and values[2] its
// type. Returning TRUE keeps the hook for later emissions; FALSE would remove it.
gboolean on_policy_decision(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    auto& test = *static_cast<SelfTest*>(data);
    // Only navigation decisions matter; new-window and response decisions pass through untouched.
    if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1])));
    const std::string address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    test.navigations.push_back(address);
    // Only the address expected next advances the sequence, so the page's own loads are recorded
    // but change nothing.
    if (test.next_navigation < std::size(FOREIGN_ADDRESSES) && address == FOREIGN_ADDRESSES[test.next_navigation]) {
        ++test.next_navigation;
        // After this emission, in which the host decides.
        g_idle_add(+[](gpointer self) -> gboolean {
            try_next_navigation(*static_cast<SelfTest*>(self));
            return G_SOURCE_REMOVE;
        }, &test);
    }
    return TRUE;
}

// Before the deliberate departure, any load event seen on a non-app address is noted as a foreign
// load; afterwards only the finished load of the other page matters.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& test = *static_cast<SelfTest*>(data);
    const char* address = webkit_web_view_get_uri(view);
    if (test.left_app_address) {
        if (event == WEBKIT_LOAD_FINISHED) check_other_address(test);
    } else if (address != nullptr && !folioxen::host::is_app_address(address)) {
        test.foreign_loads.emplace_back(address);
    }
}

// Once every foreign address has been tried, the page's location is read back instead of sending
// another one.
void try_next_navigation(SelfTest& test) {
    if (test.next_navigation == std::size(FOREIGN_ADDRESSES)) {
        webkit_web_view_evaluate_javascript(test.view, "location.href", -1, nullptr, nullptr, nullptr, on_address_read,
                                            &test);
        return;
    }
    // dump() turns the address into a quoted, escaped script string literal.
    const std::string script = "location.href = " + Json(FOREIGN_ADDRESSES[test.next_navigation]).dump() + ";";
    // No completion callback: progress comes only through the policy hook, so a navigation that
    // never reaches a decision stops the sequence here.
    webkit_web_view_evaluate_javascript(test.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The host answers only a view on the app's address, whatever the page's
// process sends. A call message is handed to the view here the way one from
// the page's process arrives (it expects no reply, so none travels back):
// on the app's address the call must reach the host, elsewhere it must not.
void check_call_from_this_process(SelfTest& test, bool on_app_address) {
    // The count before the message; exactly one more arrival means the call reached the host.
    const std::size_t arrived = test.calls_arrived.size();
    WebKitUserMessage* message =
        webkit_user_message_new(folioxen::host::bridge_call_message,
                                g_variant_new_string(R"({"name":"folioxen_list_recent_projects","args":{}})"));
    // The new message is floating; sinking it gives this function the reference it releases after
    // the emission.
    g_object_ref_sink(message);
    gboolean handled = FALSE;
    // Emitting the signal here runs the view's handlers as a message from the page's process
    // would; handled receives their combined return.
    g_signal_emit_by_name(test.view, "user-message-received", message, &handled);
    g_object_unref(message);
    const bool reached = test.calls_arrived.size() == arrived + 1;
    const Json detail{{"view", webkit_web_view_get_uri(test.view)}, {"handled", handled != FALSE}, {"reached", reached}};
    if (on_app_address) {
        test.record(handled && reached, "a call message on the app's address reaches the host", detail);
    } else {
        test.record(handled && !reached, "a call message from a view that has left the app's address runs no command",
                   detail);
    }
}

// The page's half of the bridge, run in a script world of its own with a
// `send` that answers each call name as listed: every refusal must reach
// the page as a plain string, whatever the answer was.
constexpr const char* bridge_script_check = R"JS(
const answers = {
  value: ['{"ok":true,"value":[1]}', null],
  refused: ['{"ok":false,"error":"拒绝"}', null],
  unparsable: ['{"ok":tru', null],
  noAnswer: ['[1]', null],
  nullAnswer: ['null', null],
  lost: [null, 'the page was left'],
};
(0, eval)(script)((text, settle) => settle(...answers[JSON.parse(text).name]));
const results = {};
for (const name of Object.keys(answers)) {
  results[name] = await globalThis.hostBridge.invoke(name).then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error, type: typeof error }));
}
return results;
)JS";

// Gathers the bridge script check's results, records one check, then starts the visit to another
// address.
void on_bridge_script_checked(GObject* view, GAsyncResult* result, gpointer data) {
    auto& test = *static_cast<SelfTest*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    Json results = nullptr;
    if (value != nullptr) {
        gchar* text = jsc_value_to_json(value, 0);
        // Parsing without exceptions turns bad text into a discarded value, which then fails the
        // is_object test.
        results = Json::parse(text != nullptr ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
    } else {
        // A failure becomes a string, so the record shows its message and the object test fails.
        results = error != nullptr ? error->message : "no result";
        if (error != nullptr) g_error_free(error);
    }
    // An empty expected text accepts any non-empty error; the unparsable answer's text comes from
    // the script engine's JSON parser.
    const auto refused = [&](const char* name, const std::string& text) {
        const Json& answer = results[name];
        return answer.value("ok", true) == false && text_of(answer, "type") == "string" &&
               (text.empty() ? !text_of(answer, "error").empty() : text_of(answer, "error") == text);
    };
    // '{"ok":true,"value":[1]}' must settle to value [1]; '[1]' and 'null' hold no call answer and
    // both give the same refusal; the lost call passes its own text through.
    test.record(results.is_object() && results["value"] == Json{{"ok", true}, {"value", {1}}} &&
                   refused("refused", "拒绝") && refused("unparsable", "") &&
                   refused("noAnswer", "host bridge answered no call answer") &&
                   refused("nullAnswer", "host bridge answered no call answer") &&
                   refused("lost", "the page was left"),
               "the bridge script settles every answer, and refuses each with a plain text", results);

    // Sent elsewhere past the host's navigation decision, which would refuse it.
    test.left_app_address = true;
    // Each found handler is blocked, and matching only unblocked ones keeps it from being found
    // again; the search returns 0, ending the loop, once none is left.
    const guint policy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    while (const gulong handler = g_signal_handler_find(test.view, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), policy,
                                                         0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(test.view, handler);
    }
    // The flag is set first so this page's load events count as the deliberate visit and not as
    // foreign loads.
    webkit_web_view_load_html(test.view, "<!doctype html><title>elsewhere</title>", "https://example.invalid/elsewhere");
}

void check_bridge_script(SelfTest& test) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    const std::string script(folioxen::host::bridge_script);
    g_variant_dict_insert(&arguments, "script", "s", script.c_str());
    webkit_web_view_call_async_javascript_function(test.view, bridge_script_check, -1, g_variant_dict_end(&arguments),
                                                   "folioxen-selftest", nullptr, nullptr, on_bridge_script_checked,
                                                   &test);
}

// On the other page the bridge must be absent; then a direct message must be handled without
// running a command.
void on_other_address_read(GObject* view, GAsyncResult* result, gpointer data) {
    auto& test = *static_cast<SelfTest*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    gchar* text = value != nullptr ? jsc_value_to_string(value) : nullptr;
    const Json seen = Json::parse(text != nullptr ? text : "null", nullptr, false);
    g_free(text);
    if (value != nullptr) g_object_unref(value);
    test.record(text_of(seen, "address") == "https://example.invalid/elsewhere" && text_of(seen, "bridge") == "undefined",
               "a main frame on another address gets no bridge", seen);
    check_call_from_this_process(test, false);
    // Last step of the chain; main then checks the status run returns.
    gtk_widget_destroy(GTK_WIDGET(test.window));
}

void check_other_address(SelfTest& test) {
    webkit_web_view_evaluate_javascript(
        test.view, "JSON.stringify({ address: location.href, bridge: typeof globalThis.hostBridge })", -1, nullptr,
        nullptr, nullptr, on_other_address_read, &test);
}

// Whether or not the page script succeeded, the navigation phase still runs, so its checks are
// always recorded.
void on_script_finished(GObject* view, GAsyncResult* result, gpointer data) {
    auto& test = *static_cast<SelfTest*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        test.record(false, "the page script ran", Json(error != nullptr ? error->message : "no result"));
        if (error != nullptr) g_error_free(error);
    } else {
        gchar* text = jsc_value_to_json(value, 0);
        // Parsing without exceptions gives verify a non-object on bad text, which it records as
        // one failure.
        verify(test, Json::parse(text != nullptr ? text : "null", nullptr, false));
        g_free(text);
        g_object_unref(value);
    }
    try_next_navigation(test);
}

// Runs the page script once the page has loaded.
void run_page_script(SelfTest& test, WebKitWebView* view) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // Each entry becomes a named parameter of the page script, which uses searchRoot, recordPath
    // and the rest as plain identifiers.
    g_variant_dict_insert(&arguments, "searchRoot", "s", test.search_root.c_str());
    g_variant_dict_insert(&arguments, "recordPath", "s", test.record_path.c_str());
    g_variant_dict_insert(&arguments, "missingPath", "s", test.missing_path.c_str());
    g_variant_dict_insert(&arguments, "longPath", "s", test.long_path.c_str());
    g_variant_dict_insert(&arguments, "foreignPath", "s", test.foreign_path.c_str());
    // No world name, so the script runs in the page's own world and sees its real hostBridge.
    webkit_web_view_call_async_javascript_function(view, page_script, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, on_script_finished, &test);
}

}  // namespace

int main() {
    SelfTest test;
    const folioxen::testing::TempFolder folder;
    test.folder = folder.path();
    // A non-ASCII folder name in the seeded recent list.
    const fs::path first = test.folder / "第一个项目";
    const fs::path second = test.folder / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    fs::create_directories(test.folder / "projects");
    // Non-ASCII in a mostly ASCII answer travels escaped; it must arrive intact.
    const fs::path recorded = test.folder / "recorded 书稿 😀";
    fs::create_directories(recorded);
    test.seeded_existing = {first.string(), second.string()};
    test.search_root = (test.folder / "projects").string();
    test.record_path = recorded.string();
    // Never created, so every use of it meets a folder that does not exist.
    test.missing_path = (test.folder / "gone").string();
    // Not created here; the page's create_test_project call makes it.
    test.long_path = (test.folder / "长稿").string();
    test.foreign_path = (test.folder / "foreign").string();
    // Created so that a call which slipped through could record it; the check in verify expects it
    // to stay out of the recent list.
    fs::create_directories(test.foreign_path);

    const fs::path recent_file = test.folder / "recent-projects.json";
    // Four entries: one repeated and one naming a folder that does not exist, the case behind
    // seeded_existing.
    std::ofstream(recent_file) << Json{{"version", 1},
                                       {"projects", {first.string(), test.missing_path, second.string(), first.string()}}}
                                      .dump(2);
    // Set before the host starts, so it reads and writes this file.
    setenv("FOLIOXEN_RECENT_PROJECTS_FILE", recent_file.c_str(), 1);

    const fs::path fixture = FOLIOXEN_HOST_FIXTURE_DIR;
    test.fixture_index = read_file(fixture / "index.html");
    test.fixture_map = read_file(fixture / "assets/index-abc123.js.map");
    test.fixture_script = read_file(fixture / "assets/index-abc123.js");

    folioxen::host::testing::PageDriver driver(240, {
        .started = [&](GtkWindow* window, WebKitWebView* view) {
            test.window = window;
            test.view = view;
            // The hook is added for the signal class-wide and only once, so it sees decisions
            // before the host's own handlers act on them.
            g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, on_policy_decision,
                                       &test, nullptr);
            g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &test);
            // Dialog polling starts with the window, before the page can open any dialog.
            g_timeout_add(20, cancel_dialogs, &test);
        },
        .loaded = [&](WebKitWebView* view) { run_page_script(test, view); },
        .gave_up = [&](const std::string& what) { test.record(false, "the self-test " + what); },
        .call_received = [&](std::string_view name) { test.calls_arrived.emplace_back(name); },
    });
    // Runs the real host with the driver; it returns once the window is gone.
    const int status = folioxen::host::run(&driver);
    test.record(status == 0, "the program ends with status 0 when its window closes", status);
    std::printf("%d failed\n", test.failures);
    // Any failed check, including a nonzero run status, makes the exit status 1.
    return test.failures == 0 ? 0 : 1;
}
