#pragma once

// The desktop webview layer: one GTK window holding one WebKit view that
// shows the embedded page from the app scheme, with the host bridge injected
// into it. The bridge's calls and answers travel as text messages of the view
// between the host and a small module WebKit loads into the page's process,
// so no script value, and no script context, ever lives in the host's
// process. Everything here runs on the main thread.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_context.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace folioxen::host {

// Answers one bridge call: the value as compact JSON text, or the refusal text.
using BridgeHandler =
    std::function<std::expected<std::string, std::string>(std::string_view name, const nlohmann::json& arguments,
                                                          GtkWindow* window)>;

// Watches the running program. Only test and benchmark programs pass one; the
// program itself passes none, so nothing outside the process can reach it.
class HostObserver {
public:
    virtual ~HostObserver() = default;
    // The window exists and the page has started loading.
    virtual void window_ready(GtkWindow*, WebKitWebView*) const {}
    // A bridge call reached the host (its name; empty for a text that is no
    // command call). It may wait behind a running call.
    virtual void call_received(std::string_view /*name*/) const {}
    // A bridge call was answered.
    virtual void command_answered(std::string_view /*name*/) const {}
};

// True for an address the view may show and the bridge may answer: the app
// scheme's origin, and in development builds the development server's.
bool is_app_address(std::string_view uri);

// Opens the display, creates the window `main` from the context, loads the
// page and runs the event loop until the window closes. A missing bridge
// module (or a program that cannot tell the folder it runs from), or a
// failure to start the window system, answers its description and nothing is
// shown.
std::expected<void, std::string> run_application(const ApplicationContext& context, BridgeHandler handler,
                                                 const HostObserver* observer);

}  // namespace folioxen::host
