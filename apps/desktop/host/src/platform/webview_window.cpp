#include "platform/webview_window.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "platform/bridge_messages.h"
#include "platform/glib_reference.h"

namespace folioxen::host {

namespace {

// Sends each call `{name, args}` as JSON text in the body of a POST to the
// bridge's address on the app scheme, with the JSON content type, which a
// page of another origin cannot send without giving its origin. The calls
// made in one go (a loader's reads) travel together, a call per line, once
// the current script step ends: each request costs the page far more than a
// call's text. The answer is the array of the host's `{ok, value}` or
// `{ok, error}` answers, which settle the calls in order, so a refusal always
// arrives as a plain string. The calls travel as requests of the scheme the
// page is served from, so the host's process never holds a script value: no
// script context lives in it. `fetch` is taken before the page's own script
// runs.
constexpr std::string_view bridge_script_head = R"JS((() => {
  const send = globalThis.fetch.bind(globalThis);
  const soon = globalThis.queueMicrotask.bind(globalThis);
  const address = )JS";
constexpr std::string_view bridge_script_tail = R"JS(;
  const describe = (error) =>
    typeof error === 'string' ? error : error && typeof error.message === 'string' ? error.message : String(error);
  let waiting = [];
  const flush = () => {
    const calls = waiting;
    waiting = [];
    const body = calls.map((call) => call.text).join('\n');
    send(address, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })
      .then((response) => response.text())
      .then(
        (answer) => {
          const replies = JSON.parse(answer);
          calls.forEach((call, index) => {
            const reply = replies[index];
            if (reply.ok) call.resolve(reply.value);
            else call.reject(reply.error);
          });
        },
        (error) => calls.forEach((call) => call.reject(describe(error))),
      )
      .catch((error) => calls.forEach((call) => call.reject(error)));
  };
  const invoke = (name, args = {}) => {
    let text;
    try {
      text = JSON.stringify({ name: String(name), args: args ?? {} });
    } catch (error) {
      return Promise.reject(describe(error));
    }
    return new Promise((resolve, reject) => {
      if (waiting.length === 0) soon(flush);
      waiting.push({ text, resolve, reject });
    });
  };
  const core = Object.freeze({ invoke });
  Object.defineProperty(globalThis, 'hostBridge', {
    value: Object.freeze({ invoke, core }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";

// The calls of one request, read and waiting for their turn.
struct PendingCalls {
    std::vector<BridgeCall> calls;
    GReference<WebKitURISchemeRequest> request;
};

// The bridge's state: one call runs at a time. A modal dialog spins a nested
// main loop, so a request can arrive while a call runs; its calls wait in
// `queue` and run after the running request's, in arrival order.
struct Bridge {
    BridgeHandler handler;
    const HostObserver* observer = nullptr;
    const ApplicationContext* context = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::deque<PendingCalls> queue;
    bool dispatching = false;
};

constexpr std::string_view answer_type = "application/json; charset=utf-8";

// The text a call is refused with when its command throws.
constexpr const char* command_failed = "本地命令执行失败。";

std::expected<std::string, std::string> answer_call(Bridge& bridge, const BridgeCall& call) {
    if (!call.arguments) return std::unexpected(call.arguments.error());
    try {
        return bridge.handler(call.name, *call.arguments, bridge.window);
    } catch (const std::exception&) {
        return std::unexpected(std::string(command_failed));
    }
}

// Finishes a request with `parts`, one after another, as its whole response;
// the texts are moved in rather than copied: an answer can be megabytes long.
void respond(WebKitURISchemeRequest* request, std::vector<std::string> parts, std::string_view content_type) {
    const GReference<GInputStream> stream(g_memory_input_stream_new());
    gsize size = 0;
    for (std::string& part : parts) {
        size += part.size();
        auto* owned = new std::string(std::move(part));
        const BytesReference bytes(g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned));
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream.get()), bytes.get());
    }
    const GReference<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The same type as a header, so the page's fetch() sees it too. No content
    // security policy is sent: the page is served without one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
#ifdef FOLIOXEN_DEVELOPMENT_SERVER
    // The development server's page calls the bridge across origins.
    const std::string development_origin(development_server_origin);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", development_origin.c_str());
#endif
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Runs a request's calls in order and answers them. Nothing may unwind into
// the C callbacks of the window system: a command that throws is refused like
// any failure, and memory exhausted while the answer is made fails the
// request.
void answer_pending(Bridge& bridge, const PendingCalls& pending) noexcept {
    try {
        std::vector<std::string> answers;
        answers.reserve(pending.calls.size());
        for (const BridgeCall& call : pending.calls) answers.push_back(bridge_answer_text(answer_call(bridge, call)));
        respond(pending.request.get(), bridge_answers_text(std::move(answers)), answer_type);
    } catch (...) {
        refuse(pending.request.get(), G_IO_ERROR_FAILED, command_failed);
    }
}

void drain_calls(Bridge& bridge) {
    bridge.dispatching = true;
    while (!bridge.queue.empty()) {
        const PendingCalls pending = std::move(bridge.queue.front());
        bridge.queue.pop_front();
        answer_pending(bridge, pending);
        if (bridge.observer == nullptr) continue;
        for (const BridgeCall& call : pending.calls) bridge.observer->command_answered(call.name);
    }
    bridge.dispatching = false;
}

// Whether a request to the bridge's address comes from the page served from
// the app scheme: a page reached in any other way could otherwise create,
// restore or import anywhere. The view must show that page, and a frame of
// another origin inside it is refused as well. Such a frame's fetch in the
// default mode sends its origin (or "null"), which must be the app's; the
// page's own calls are same-origin and come without one. In the "no-cors"
// mode, and from a form, a frame sends no origin, but neither can send the
// JSON content type the bridge script gives every call.
bool is_from_app_page(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* shown = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    if (shown == nullptr || !is_app_address(shown)) return false;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr) return false;
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    if (type == nullptr || std::string_view(type) != "application/json") return false;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    return origin == nullptr || is_app_origin(origin);
}

// The request's body, read whole; WebKit hands it over in memory.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    const GReference<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    std::string text;
    if (body == nullptr) return text;
    char chunk[64 * 1024];
    for (;;) {
        const gssize read = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr);
        if (read < 0) return std::nullopt;
        if (read == 0) return text;
        text.append(chunk, static_cast<std::size_t>(read));
    }
}

// Reads a request's calls and queues them; a request that is not the page's
// is refused at once.
void receive_call(Bridge& bridge, WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path == nullptr || std::string_view(path) != bridge_path || !is_from_app_page(request)) {
        refuse(request, G_IO_ERROR_PERMISSION_DENIED, "host bridge refused the call");
        return;
    }
    try {
        std::optional<std::string> body = read_body(request);
        if (!body) {
            refuse(request, G_IO_ERROR_FAILED, "host bridge could not read the call");
            return;
        }
        std::vector<BridgeCall> calls = read_bridge_calls(*body);
        body.reset();
        bridge.queue.push_back(PendingCalls{
            std::move(calls), GReference<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)))});
    } catch (...) {
        refuse(request, G_IO_ERROR_FAILED, command_failed);
        return;
    }
    if (bridge.observer != nullptr) {
        for (const BridgeCall& call : bridge.queue.back().calls) bridge.observer->call_received(call.name);
    }
    if (!bridge.dispatching) drain_calls(bridge);
}

void serve_page_asset(const Bridge& bridge, WebKitURISchemeRequest* request) {
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedAsset* asset =
        is_app_address(uri) ? asset_for_request(*bridge.context->assets, path != nullptr ? path : "/") : nullptr;
    auto bytes = asset != nullptr ? decompress_asset(*asset)
                                  : std::expected<std::string, std::string>(std::unexpected("no such page asset"));
    if (!bytes) {
        refuse(request, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
        return;
    }
    std::vector<std::string> parts;
    parts.push_back(*std::move(bytes));
    respond(request, std::move(parts), asset->content_type);
}

// Every request of the app scheme: a POST is a bridge call, anything else
// asks for a page asset.
void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    Bridge& bridge = *static_cast<Bridge*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && std::string_view(method) == "POST") {
        receive_call(bridge, request);
        return;
    }
    try {
        serve_page_asset(bridge, request);
    } catch (...) {
        refuse(request, G_IO_ERROR_FAILED, "the page asset could not be served");
    }
}

// Navigation stays on the app scheme; new windows, downloads and dropped
// files never leave it.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && is_app_address(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

GReference<GdkPixbuf> make_icon(const ApplicationContext& context) {
    const BytesReference pixels(g_bytes_new(context.icon_rgba.data(), context.icon_rgba.size()));
    return GReference<GdkPixbuf>(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, context.icon_size,
                                                           context.icon_size, context.icon_size * 4));
}

WebKitWebView* make_view(Bridge& bridge) {
    WebKitWebContext* web_context = webkit_web_context_get_default();
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_app_request, &bridge, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    const GReference<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string allowed = fmt::format("{}/*", app_origin);
#ifdef FOLIOXEN_DEVELOPMENT_SERVER
    // Injection patterns name no port; the bridge's own address check does.
    const std::string development_allowed = "http://127.0.0.1/*";
    const char* const allow_list[] = {allowed.c_str(), development_allowed.c_str(), nullptr};
#else
    const char* const allow_list[] = {allowed.c_str(), nullptr};
#endif
    const std::string script(host_bridge_script());
    const GReference<WebKitUserScript, &webkit_user_script_unref> user_script(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content.get(), nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    return view;
}

GtkWindow* make_window(const ApplicationContext& context) {
    const WindowConfig& config = context.window;
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const std::string label(config.label), title(config.title);
    gtk_widget_set_name(GTK_WIDGET(window), label.c_str());
    gtk_window_set_role(window, label.c_str());
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.minimum_width;
    limits.min_height = config.minimum_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_icon(window, make_icon(context).get());
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return window;
}

}  // namespace

std::string_view host_bridge_script() {
    static const std::string script = [] {
        const std::string address = nlohmann::json(fmt::format("{}{}", app_origin, bridge_path)).dump();
        return fmt::format("{}{}{}", bridge_script_head, address, bridge_script_tail);
    }();
    return script;
}

namespace {

bool is_on_origin(std::string_view uri, std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

}  // namespace

bool is_app_origin(std::string_view origin) {
#ifdef FOLIOXEN_DEVELOPMENT_SERVER
    if (origin == development_server_origin) return true;
#endif
    return origin == app_origin;
}

bool is_app_address(std::string_view uri) {
#ifdef FOLIOXEN_DEVELOPMENT_SERVER
    if (is_on_origin(uri, development_server_origin)) return true;
#endif
    return is_on_origin(uri, app_origin);
}

std::expected<void, std::string> run_application(const ApplicationContext& context, BridgeHandler handler,
                                                 const HostObserver* observer) {
    const std::string identifier(context.identifier), product(context.product_name);
    g_set_prgname(identifier.c_str());
    g_set_application_name(product.c_str());

    GError* error = nullptr;
    int argument_count = 0;
    char** arguments = nullptr;
    if (!gtk_init_with_args(&argument_count, &arguments, nullptr, nullptr, nullptr, &error)) {
        std::string description = error != nullptr ? error->message : "cannot open the display";
        if (error != nullptr) g_error_free(error);
        if (description.ends_with(": ")) description.resize(description.size() - 2);
        return std::unexpected(description);
    }
    // After start-up, which would name the class after the capitalised
    // program name.
    gdk_set_program_class(identifier.c_str());

    // Lives until the process ends: the scheme handler and the view's signal
    // handlers point at it, and a call may still wait in its queue.
    static Bridge bridge;
    bridge.handler = std::move(handler);
    bridge.observer = observer;
    bridge.context = &context;
    bridge.window = make_window(context);
    bridge.view = make_view(bridge);
    gtk_container_add(GTK_CONTAINER(bridge.window), GTK_WIDGET(bridge.view));

#ifdef FOLIOXEN_DEVELOPMENT_SERVER
    const std::string page = fmt::format("{}/", development_server_origin);
#else
    const std::string page = fmt::format("{}/{}", app_origin, context.window.page_document);
#endif
    webkit_web_view_load_uri(bridge.view, page.c_str());
    gtk_widget_show_all(GTK_WIDGET(bridge.window));
    gtk_window_present(bridge.window);
    if (observer != nullptr) observer->window_ready(bridge.window, bridge.view);
    gtk_main();
    return {};
}

}  // namespace folioxen::host
