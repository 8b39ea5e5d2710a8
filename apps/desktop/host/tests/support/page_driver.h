#pragma once

// The observer of a test program that drives the running page: it hands the
// program the window and the view, reports the page's first finished load
// once, and gives up after a time limit by reporting it and closing the
// window, so a page that never answers cannot hang the test.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/webview_window.h"

namespace folioxen::host::testing {

class PageDriver final : public HostObserver {
public:
    struct Callbacks {
        std::function<void(GtkWindow*, WebKitWebView*)> started;  // the window exists
        std::function<void(WebKitWebView*)> loaded;                // the page's first load finished
        std::function<void(const std::string&)> gave_up;           // the time limit passed
        std::function<void(std::string_view)> call_received = {};     // a bridge call reached the host
        std::function<void(std::string_view)> command_answered = {};  // a bridge call was answered
    };

    PageDriver(unsigned limit_seconds, Callbacks callbacks)
        : limit_seconds_(limit_seconds), callbacks_(std::move(callbacks)) {}

    void window_ready(GtkWindow* window, WebKitWebView* view) const override {
        window_ = window;
        if (callbacks_.started) callbacks_.started(window, view);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), const_cast<PageDriver*>(this));
        g_timeout_add_seconds(limit_seconds_, +[](gpointer data) -> gboolean {
            auto& driver = *static_cast<PageDriver*>(data);
            driver.callbacks_.gave_up("finished within " + std::to_string(driver.limit_seconds_) + " seconds");
            gtk_widget_destroy(GTK_WIDGET(driver.window_));
            return G_SOURCE_REMOVE;
        }, const_cast<PageDriver*>(this));
    }

    void call_received(std::string_view name) const override {
        if (callbacks_.call_received) callbacks_.call_received(name);
    }
    void command_answered(std::string_view name) const override {
        if (callbacks_.command_answered) callbacks_.command_answered(name);
    }

private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
        static_cast<PageDriver*>(data)->callbacks_.loaded(view);
    }

    unsigned limit_seconds_;
    Callbacks callbacks_;
    mutable GtkWindow* window_ = nullptr;
};

}  // namespace folioxen::host::testing
