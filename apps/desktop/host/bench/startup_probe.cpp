// Start-up probe for bench/startup.sh: runs the program as it starts for the
// author, with the page it embeds, and prints wall-clock nanoseconds for the
// moments of start-up: the window shown, the page's load event (the page's
// module script has run by then: module scripts run before the document
// finishes loading), the page's content in #root, and the page's first call
// to the host answered, which ends start-up: the page's root has run and
// asked for the recent projects. Once both of the last two were seen it
// closes the window.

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

struct Probe {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool content_seen = false;
    bool call_seen = false;

    // Closed from the loop, never from inside a bridge answer or a script's result.
    void close_when_done() {
        if (!content_seen || !call_seen) return;
        g_idle_add(+[](gpointer closing) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(closing));
            return G_SOURCE_REMOVE;
        }, window);
    }
};

void check_root(Probe& probe);

// Polls until the page's root component has put something into #root.
void on_root_checked(GObject* view, GAsyncResult* result, gpointer data) {
    auto& probe = *static_cast<Probe*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const int children = value != nullptr ? jsc_value_to_int32(value) : -1;
    if (value != nullptr) g_object_unref(value);
    if (children == 0) {
        g_timeout_add(5, +[](gpointer probe_data) -> gboolean {
            check_root(*static_cast<Probe*>(probe_data));
            return G_SOURCE_REMOVE;
        }, data);
        return;
    }
    std::printf("content-ready %lld\nroot-children %d\n", wall_clock_nanoseconds(), children);
    probe.content_seen = true;
    probe.close_when_done();
}

void check_root(Probe& probe) {
    constexpr const char* check = "document.getElementById('root')?.childElementCount ?? -1";
    webkit_web_view_evaluate_javascript(probe.view, check, -1, nullptr, nullptr, nullptr, on_root_checked, &probe);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("load-finished %lld\n", wall_clock_nanoseconds());
    check_root(*static_cast<Probe*>(data));
}

class StartupObserver final : public folioxen::host::HostObserver {
public:
    explicit StartupObserver(Probe& probe) : probe_(probe) {}
    void window_ready(GtkWindow* window, WebKitWebView* view) const override {
        std::printf("window-ready %lld\n", wall_clock_nanoseconds());
        probe_.window = window;
        probe_.view = view;
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &probe_);
        g_timeout_add_seconds(30, +[](gpointer) -> gboolean {
            std::printf("timeout\n");
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }, nullptr);
    }
    void command_answered(std::string_view name) const override {
        if (probe_.call_seen) return;
        std::printf("first-call %lld %.*s\n", wall_clock_nanoseconds(), static_cast<int>(name.size()), name.data());
        probe_.call_seen = true;
        probe_.close_when_done();
    }

private:
    Probe& probe_;
};

}  // namespace

int main() {
    Probe probe;
    StartupObserver observer(probe);
    return folioxen::host::run(&observer);
}
