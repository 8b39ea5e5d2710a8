// The page's half of the host bridge. WebKit loads this module into the
// page's own process (the web process); for the main frame of a page on one
// of the app's origins it runs the host's bridge script, handing it a
// function that carries each call to the host as a message of the view and
// settles it with the host's answer. Messages hold only text, so no script
// value ever reaches the host's process, and no script context lives there.
//
// The host passes, as the module's initialisation data, the bridge script
// (a function expression taking that function) and the origins it may run on.

#include <gmodule.h>

#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit-web-extension.h>

#include "platform/bridge_protocol.h"

namespace {

using folioxen::host::bridge_call_message;
using folioxen::host::is_on_origin;

struct BridgeSettings {
    std::string script;
    std::vector<std::string> origins;
};

BridgeSettings& settings() {
    static BridgeSettings value;
    return value;
}

bool is_on_app_origin(std::string_view uri) {
    for (const std::string& origin : settings().origins) {
        if (is_on_origin(uri, origin)) return true;
    }
    return false;
}

// Settles one call: with the host's answer text, or with no answer and the
// reason the message was lost (the view went away, the page was left).
void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
    JSCValue* settle = JSC_VALUE(data);
    JSCContext* context = jsc_value_get_context(settle);
    GError* error = nullptr;
    WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
    GVariant* parameters = answer != nullptr ? webkit_user_message_get_parameters(answer) : nullptr;
    JSCValue* text = nullptr;
    JSCValue* reason = nullptr;
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        gsize length = 0;
        const char* answer_text = g_variant_get_string(parameters, &length);
        GBytes* bytes = g_bytes_new_static(answer_text, length);
        text = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        reason = jsc_value_new_null(context);
    } else {
        text = jsc_value_new_null(context);
        reason = jsc_value_new_string(context, error != nullptr ? error->message : "host bridge answered no text");
    }
    JSCValue* settled = jsc_value_function_call(settle, JSC_TYPE_VALUE, text, JSC_TYPE_VALUE, reason, G_TYPE_NONE);
    g_object_unref(settled);
    g_object_unref(reason);
    g_object_unref(text);
    if (answer != nullptr) g_object_unref(answer);
    if (error != nullptr) g_error_free(error);
    g_object_unref(settle);
}

// The function the bridge script calls: send(call text, settle).
void send_call(const char* text, JSCValue* settle, gpointer page) {
    WebKitUserMessage* message =
        webkit_user_message_new(bridge_call_message, g_variant_new_string(text != nullptr ? text : ""));
    webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, on_answer, g_object_ref(settle));
}

// A new window object: before any script of the page runs.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    const char* uri = webkit_frame_get_uri(frame);
    if (uri == nullptr || !is_on_app_origin(uri)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* install = jsc_context_evaluate(context, settings().script.c_str(), -1);
    if (jsc_value_is_function(install)) {
        JSCValue* send = jsc_value_new_function(context, nullptr, G_CALLBACK(send_call), page, nullptr, G_TYPE_NONE,
                                                2, G_TYPE_STRING, JSC_TYPE_VALUE);
        g_object_unref(jsc_value_function_call(install, JSC_TYPE_VALUE, send, G_TYPE_NONE));
        g_object_unref(send);
    }
    g_object_unref(install);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* data) {
    auto* parameters = const_cast<GVariant*>(data);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sas)"))) return;
    const char* script = nullptr;
    GVariantIter* origins = nullptr;
    g_variant_get(parameters, "(&sas)", &script, &origins);
    settings().script = script;
    const char* origin = nullptr;
    while (g_variant_iter_next(origins, "&s", &origin)) settings().origins.emplace_back(origin);
    g_variant_iter_free(origins);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
