// Start-up probe for bench/startup.sh: runs the program as it starts for the
// author, with the page it embeds, and prints when the page's first script
// reached the host (its first bridge call) as wall-clock nanoseconds, then
// closes the window. The script subtracts the moment it launched the probe.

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

class StartupProbe final : public folioxen::host::HostObserver {
public:
    void window_ready(GtkWindow* window, WebKitWebView* view) const override {
        window_ = window;
        std::printf("window-ready %lld\n", wall_clock_nanoseconds());
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event == WEBKIT_LOAD_FINISHED) std::printf("load-finished %lld\n", wall_clock_nanoseconds());
                         }),
                         nullptr);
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
        std::fflush(stdout);
        // Leave once the answer has reached the page.
        g_idle_add(+[](gpointer window) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(window));
            return G_SOURCE_REMOVE;
        }, window_);
    }

private:
    mutable GtkWindow* window_ = nullptr;
    mutable bool answered_ = false;
};

}  // namespace

int main() {
    StartupProbe probe;
    return folioxen::host::run(&probe);
}
