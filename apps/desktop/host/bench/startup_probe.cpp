// Start-up probe for bench/startup.sh: runs the program as it starts for the
// author, with the page it embeds, and prints wall-clock nanoseconds for
// three moments: the window shown, the page's load event (the page's module
// script has run by then: module scripts run before the document finishes
// loading), the page's content in #root, and the page's first call to the
// host if it makes one meanwhile. Then it closes the window.

#include <time.h>

#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host.h"
#include "platform/webview_window.h"

namespace {

long long wall_clock_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void check_root(WebKitWebView* view, gpointer window);

// Polls until the page's root component has put something into #root.
void on_root_checked(GObject* view, GAsyncResult* result, gpointer window) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const int children = value != nullptr ? jsc_value_to_int32(value) : -1;
    if (value != nullptr) g_object_unref(value);
    if (children == 0) {
        g_timeout_add(5, +[](gpointer data) -> gboolean {
            auto* shown = GTK_WINDOW(data);
            check_root(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(shown))), shown);
            return G_SOURCE_REMOVE;
        }, window);
        return;
    }
    std::printf("content-ready %lld\nroot-children %d\n", wall_clock_nanoseconds(), children);
    gtk_widget_destroy(GTK_WIDGET(window));
}

void check_root(WebKitWebView* view, gpointer window) {
    constexpr const char* check = "document.getElementById('root')?.childElementCount ?? -1";
    webkit_web_view_evaluate_javascript(view, check, -1, nullptr, nullptr, nullptr, on_root_checked, window);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("load-finished %lld\n", wall_clock_nanoseconds());
    check_root(view, window);
}

class StartupProbe final : public folioxen::host::HostObserver {
public:
    void window_ready(GtkWindow* window, WebKitWebView* view) const override {
        std::printf("window-ready %lld\n", wall_clock_nanoseconds());
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
        g_timeout_add_seconds(30, +[](gpointer) -> gboolean {
            std::printf("timeout\n");
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }, nullptr);
    }
    void command_answered(std::string_view name) const override {
        if (answered_) return;
        answered_ = true;
        std::printf("first-call %lld %.*s\n", wall_clock_nanoseconds(), static_cast<int>(name.size()), name.data());
    }

private:
    mutable bool answered_ = false;
};

}  // namespace

int main() {
    StartupProbe probe;
    return folioxen::host::run(&probe);
}
