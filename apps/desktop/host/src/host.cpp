#include "host.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <glib.h>

#include "app_context.h"
#include "command_router.h"
#include "platform/webview_window.h"

namespace folioxen::host {

namespace {

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;
constexpr int abnormal_exit_status = 101;

// The host has no log: messages of the libraries it runs are dropped, so the
// start-up failures below are the only console output.
GLogWriterOutput discard_log(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

struct ContextBuild {
    std::optional<ApplicationContext> context;
};

void* build_context_thread(void* data) {
    auto& build = *static_cast<ContextBuild*>(data);
    try {
        build.context = build_application_context();
    } catch (...) {
        std::fputs("the generated application context panicked during creation\n", stderr);
        std::_Exit(abnormal_exit_status);
    }
    return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack and waits for it;
// an error text when the thread cannot be started.
std::expected<ApplicationContext, std::string> build_context_on_thread() {
    ContextBuild build;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int status = pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread{};
    if (status == 0) status = pthread_create(&thread, &attributes, build_context_thread, &build);
    pthread_attr_destroy(&attributes);
    if (status != 0) return std::unexpected(std::string(std::strerror(status)));
    pthread_join(thread, nullptr);
    return *std::move(build.context);
}

}  // namespace

int run(const HostObserver* observer) {
    g_log_set_writer_func(discard_log, nullptr, nullptr);

    const std::filesystem::path recent_file = choose_recent_projects_file(process_environment);
    // A failed load is not a start-up failure: the list starts empty and the
    // file stays as it is until the next record.
    auto loaded = load_recent_projects(recent_file);
    RecentProjectsState recent_projects(recent_file, loaded ? *std::move(loaded) : std::vector<std::string>{});

    DialogFolders dialog_folders;

    BridgeHandler handler = [&recent_projects, &dialog_folders](std::string_view name, const Json& arguments,
                                                                GtkWindow* window) {
        CommandContext context{recent_projects, dialog_folders, window};
        return answer_host_command(name, arguments, context);
    };

    auto context = build_context_on_thread();
    if (!context) {
        std::fputs(fmt::format("unable to create thread with 8MiB stack: {}\n", context.error()).c_str(), stderr);
        return abnormal_exit_status;
    }

    if (auto ran = run_application(*context, std::move(handler), observer); !ran) {
        std::fputs(fmt::format("failed to run Folioxen desktop app: {}\n", ran.error()).c_str(), stderr);
        return abnormal_exit_status;
    }
    return 0;
}

}  // namespace folioxen::host
