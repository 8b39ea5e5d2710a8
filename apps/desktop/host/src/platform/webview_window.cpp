#include "platform/webview_window.h"

#include <deque>
#include <memory>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/json.h"
#include "platform/bridge_answer.h"

namespace folioxen::host {

namespace {

constexpr const char* message_handler_name = "folioxenHost";

// Posts `{name, args}` as JSON text and unwraps the host's `{ok, value}` or
// `{ok, error}` answer, so a refusal always arrives as a plain string.
constexpr std::string_view bridge_script = R"JS((() => {
  const channel = globalThis.webkit.messageHandlers.folioxenHost;
  const post = channel.postMessage.bind(channel);
  const describe = (error) =>
    typeof error === 'string' ? error : error && typeof error.message === 'string' ? error.message : String(error);
  const invoke = (name, args = {}) => {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args ?? {} });
    } catch (error) {
      return Promise.reject(describe(error));
    }
    return post(message).then(
      (answer) => {
        const reply = JSON.parse(answer);
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      (error) => {
        throw describe(error);
      },
    );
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

struct PendingCall {
    std::string message;
    WebKitScriptMessageReply* reply;  // owned reference
    JSCContext* script_context;       // owned reference
};

// The bridge's state: one call runs at a time. A modal dialog spins a nested
// main loop, so a message can arrive while a call runs; it waits in `queue`
// and is answered after the running call, in arrival order.
struct Bridge {
    BridgeHandler handler;
    const HostObserver* observer = nullptr;
    const ApplicationContext* context = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::deque<PendingCall> queue;
    bool dispatching = false;
};

std::expected<std::string, std::string> answer_message(Bridge& bridge, const std::string& message,
                                                       std::string& name) {
    // The engine's reader refuses text nested too deep to copy safely.
    std::optional<folioxen::RepeatedJsonKey> repeated;
    auto parsed = folioxen::parse_json(message, "<bridge>", repeated);
    const nlohmann::json call = parsed ? std::move(*parsed) : nlohmann::json();
    if (!call.is_object() || !call.contains("name") || !call["name"].is_string()) {
        return std::unexpected(std::string("host bridge message is not a command call"));
    }
    name = call["name"].get<std::string>();
    // A key given twice (in the call or in a request it carries) leaves the
    // call unclear: it is refused, naming the key, and never run with the
    // last value.
    if (repeated) return std::unexpected(folioxen::describe_repeated_key(*repeated));
    static const nlohmann::json no_arguments = nlohmann::json::object();
    const auto arguments = call.find("args");
    // Nothing may unwind into the C callbacks of the window system; a command
    // that throws (memory exhausted) is refused like any failure.
    try {
        return bridge.handler(name, arguments != call.end() ? *arguments : no_arguments, bridge.window);
    } catch (const std::exception&) {
        return std::unexpected(std::string("本地命令执行失败。"));
    }
}

void drain_calls(Bridge& bridge) {
    bridge.dispatching = true;
    while (!bridge.queue.empty()) {
        PendingCall call = std::move(bridge.queue.front());
        bridge.queue.pop_front();
        std::string name;
        // An answer can be megabytes long. Made from bytes, a script string
        // of ASCII text is one copy; made from a C string it would first be
        // widened to UTF-16 whatever its text.
        auto* text = new std::string(bridge_answer_text(answer_message(bridge, call.message, name)));
        GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                                   [](gpointer owned) { delete static_cast<std::string*>(owned); }, text);
        JSCValue* value = jsc_value_new_string_from_bytes(call.script_context, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(call.reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(call.reply);
        g_object_unref(call.script_context);
        if (bridge.observer != nullptr) bridge.observer->command_answered(name);
    }
    bridge.dispatching = false;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    Bridge& bridge = *static_cast<Bridge*>(data);
    // Only the page served from the app scheme may call the host: a page the
    // view reached in any other way could otherwise create, restore or import
    // anywhere.
    const char* current = webkit_web_view_get_uri(bridge.view);
    if (current == nullptr || !is_app_address(current) || !jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "host bridge refused the message");
        return TRUE;
    }
    gchar* message = jsc_value_to_string(value);
    bridge.queue.push_back(PendingCall{message, webkit_script_message_reply_ref(reply),
                                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
    g_free(message);
    if (!bridge.dispatching) drain_calls(bridge);
    return TRUE;
}

void serve_page_asset(WebKitURISchemeRequest* request, gpointer data) {
    const Bridge& bridge = *static_cast<const Bridge*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedAsset* asset =
        is_app_address(uri) ? asset_for_request(*bridge.context->assets, path != nullptr ? path : "/") : nullptr;
    auto bytes = asset != nullptr ? decompress_asset(*asset)
                                  : std::expected<std::string, std::string>(std::unexpected("no such page asset"));
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = bytes->size();
    auto* owned = new std::string(*std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(owned->data(), size, [](gpointer text) { delete static_cast<std::string*>(text); },
                                              owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string content_type(asset->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The same type as a header, so the page's fetch() sees it too. No content
    // security policy is sent: the page is served without one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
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

GdkPixbuf* make_icon(const ApplicationContext& context) {
    GBytes* pixels = g_bytes_new(context.icon_rgba.data(), context.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, context.icon_size,
                                                context.icon_size, context.icon_size * 4);
    g_bytes_unref(pixels);
    return icon;
}

WebKitWebView* make_view(Bridge& bridge) {
    WebKitWebContext* web_context = webkit_web_context_get_default();
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_page_asset, &bridge, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string allowed = fmt::format("{}/*", app_origin);
#ifdef FOLIOXEN_DEVELOPMENT_SERVER
    // Injection patterns name no port; the bridge's own address check does.
    const std::string development_allowed = "http://127.0.0.1/*";
    const char* const allow_list[] = {allowed.c_str(), development_allowed.c_str(), nullptr};
#else
    const char* const allow_list[] = {allowed.c_str(), nullptr};
#endif
    const std::string script(host_bridge_script());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-with-reply-received::folioxenHost", G_CALLBACK(on_script_message),
                     &bridge);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler_name, nullptr);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
    g_object_unref(content);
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
    GdkPixbuf* icon = make_icon(context);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return window;
}

}  // namespace

std::string_view host_bridge_script() { return bridge_script; }

namespace {

bool is_on_origin(std::string_view uri, std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

}  // namespace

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
    // handlers point at it.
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
