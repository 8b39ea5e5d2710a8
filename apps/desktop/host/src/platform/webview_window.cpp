#include "platform/webview_window.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/bridge_messages.h"
#include "platform/bridge_protocol.h"
#include "platform/glib_reference.h"

namespace folioxen::host {

namespace {

// The page's half of the bridge, beside the program as the build lays it out.
constexpr std::string_view extension_folder_name = "web-extensions";
constexpr std::string_view extension_file_name = "libfolioxen-bridge.so";

using UserMessage = GReference<WebKitUserMessage>;

// One call read from its message, waiting for its turn.
struct PendingCall {
    BridgeCall call;
    UserMessage message;
};

// The bridge's state: one call runs at a time. A modal dialog spins a nested
// main loop, so a call can arrive while another runs; it waits in `queue`
// and is answered after the running call, in arrival order.
struct Bridge {
    BridgeHandler handler;
    const HostObserver* observer = nullptr;
    const ApplicationContext* context = nullptr;
    std::filesystem::path extension_folder;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::deque<PendingCall> queue;
    bool dispatching = false;
};

// The text a call is refused with when its command throws, and the whole
// answer that carries it when even the answer cannot be made.
constexpr const char* command_failed = "本地命令执行失败。";
constexpr const char* command_failed_answer = R"({"ok":false,"error":"本地命令执行失败。"})";

std::expected<std::string, std::string> answer_call(Bridge& bridge, const BridgeCall& call) {
    if (!call.arguments) return std::unexpected(call.arguments.error());
    try {
        return bridge.handler(call.name, *call.arguments, bridge.window);
    } catch (const std::exception&) {
        return std::unexpected(std::string(command_failed));
    }
}

// Replies to a call's message with `text`, which the reply takes over rather
// than copies: an answer can be megabytes long.
void reply(WebKitUserMessage* message, std::string text) {
    auto* owned = new std::string(std::move(text));
    // A string variant's data is its text with the terminating zero.
    GVariant* parameters = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
        [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    webkit_user_message_send_reply(message, webkit_user_message_new(bridge_answer_message, parameters));
}

// Answers one call. Nothing may unwind into the C callbacks of the window
// system: a command that throws is refused like any failure, and memory
// exhausted while the answer is made refuses the call with the same text.
void answer_pending(Bridge& bridge, const PendingCall& pending) noexcept {
    try {
        reply(pending.message.get(), bridge_answer_text(answer_call(bridge, pending.call)));
    } catch (...) {
        reply(pending.message.get(), command_failed_answer);
    }
}

void drain_calls(Bridge& bridge) {
    bridge.dispatching = true;
    while (!bridge.queue.empty()) {
        const PendingCall pending = std::move(bridge.queue.front());
        bridge.queue.pop_front();
        answer_pending(bridge, pending);
        if (bridge.observer != nullptr) bridge.observer->command_answered(pending.call.name);
    }
    bridge.dispatching = false;
}

// A message from the page's half of the bridge. Only the page served from
// the app scheme may call the host: a page the view reached in any other way
// could otherwise create, restore or import anywhere. (The web process
// module gives the function that sends these only to the main frame of a
// page on the app's origin; the view's address is checked here as well.)
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    const char* name = webkit_user_message_get_name(message);
    if (name == nullptr || std::string_view(name) != bridge_call_message) return FALSE;
    Bridge& bridge = *static_cast<Bridge*>(data);
    const char* shown = webkit_web_view_get_uri(view);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (shown == nullptr || !is_app_address(shown) || parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        reply(message, R"({"ok":false,"error":"host bridge refused the message"})");
        return TRUE;
    }
    try {
        gsize length = 0;
        const char* text = g_variant_get_string(parameters, &length);
        bridge.queue.push_back(PendingCall{read_bridge_call(std::string_view(text, length)),
                                           UserMessage(WEBKIT_USER_MESSAGE(g_object_ref(message)))});
    } catch (...) {
        reply(message, command_failed_answer);
        return TRUE;
    }
    if (bridge.observer != nullptr) bridge.observer->call_received(bridge.queue.back().call.name);
    if (!bridge.dispatching) drain_calls(bridge);
    return TRUE;
}

// Finishes a request for a page asset with its bytes, moved in rather than
// copied.
void respond(WebKitURISchemeRequest* request, std::string body, std::string_view content_type) {
    const gsize size = body.size();
    auto* owned = new std::string(std::move(body));
    const BytesReference bytes(g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer text) { delete static_cast<std::string*>(text); }, owned));
    const GReference<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GReference<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The same type as a header, so the page's fetch() sees it too. No content
    // security policy is sent: the page is served without one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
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
    respond(request, *std::move(bytes), asset->content_type);
}

// Before WebKit starts the page's process: where it loads the page's half of
// the bridge from, and what that half is given (the bridge script and the
// origins it may run on).
void on_initialize_web_extensions(WebKitWebContext* web_context, gpointer data) {
    const Bridge& bridge = *static_cast<const Bridge*>(data);
    webkit_web_context_set_web_extensions_directory(web_context, bridge.extension_folder.c_str());
    GVariantBuilder origins;
    g_variant_builder_init(&origins, G_VARIANT_TYPE_STRING_ARRAY);
    const std::string app(app_origin);
    g_variant_builder_add(&origins, "s", app.c_str());
#ifdef FOLIOXEN_DEVELOPMENT_SERVER
    const std::string development(development_server_origin);
    g_variant_builder_add(&origins, "s", development.c_str());
#endif
    const std::string script(bridge_script);
    webkit_web_context_set_web_extensions_initialization_user_data(
        web_context, g_variant_new("(sas)", script.c_str(), &origins));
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
    g_signal_connect(web_context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), &bridge);
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_page_asset, &bridge, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &bridge);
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

namespace {

// Where WebKit loads the page's half of the bridge from: the folder
// `web-extensions` beside the running program, which holds
// `libfolioxen-bridge.so` and nothing else. WebKit loads every module in
// that folder into the page's process, so when the program cannot tell where
// it lies, no other folder (the working folder least of all) stands in.
std::expected<std::filesystem::path, std::string> bridge_extension_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) {
        return std::unexpected(fmt::format(
            "the page bridge's folder {} beside the program cannot be found: the program's own path "
            "(/proc/self/exe) cannot be read{}",
            extension_folder_name, error ? ": " + error.message() : ""));
    }
    return program.parent_path() / extension_folder_name;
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
    // Without the page's half of the bridge the page would fall back to its
    // demo and every project would look empty.
    const auto found = bridge_extension_folder();
    if (!found) return std::unexpected(found.error());
    const std::filesystem::path& extension_folder = *found;
    if (!std::filesystem::is_regular_file(extension_folder / extension_file_name)) {
        return std::unexpected(
            fmt::format("the page bridge {} is missing", (extension_folder / extension_file_name).string()));
    }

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
    bridge.extension_folder = extension_folder;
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
