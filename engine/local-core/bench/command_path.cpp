// The fixed cost of one engine command, as the host pays it: request text
// parsed, the command run, the response text written. Times a burst of
// get_artifact_dependencies calls (one per artifact, as a view load sends
// them) and the same calls split into their steps, then the reads that fold
// the whole event stream. Prints figures; never fails on time.
//
//   bench_command_path [calls] [project folder]
//
// Without a project folder a test project with an outline and a simulated
// workflow is made in the temporary folder; pass a book-scale project (the view-load benchmark's generator makes one)
// for the stream reads to mean anything. Run it under `perf record` to see
// where a call's time goes.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "command/command_steps.h"
#include "command/local_command.h"
#include "bench_support.h"

namespace {

using namespace folioxen;
using namespace folioxen::bench;
namespace fs = std::filesystem;

std::string request_text(std::string_view command, const fs::path& project, const Json& payload) {
    Json request = {{"command", std::string(command)}, {"projectPath", project.string()}};
    if (!payload.is_null()) request["payload"] = payload;
    return request.dump();
}

// The host's path for one request text: parse, run, write.
std::string run_request(std::string_view text) {
    LocalCommandRequest request = must(
        [&]() -> Result<LocalCommandRequest> {
            Json value = TRY(parse_json(text, "<request>"));
            auto read = read_local_command_request(std::move(value));
            if (!read) return fail(LocalCoreError::invalid_local_command_request(read.error()));
            return std::move(*read);
        }(),
        "request");
    LocalCommandResponse response = must(execute_local_command(std::move(request)), text);
    return write_local_command_response(std::move(response));
}

void line(std::string_view name, const Figures& figures, std::string_view unit, double scale) {
    fmt::print("  {:<44} median {:9.1f} {}   p90 {:9.1f} {}\n", name, figures.median_ms * scale, unit,
               figures.p90_ms * scale, unit);
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1500;
    fs::path scratch;
    fs::path project;
    if (argc > 2) {
        project = argv[2];
    } else {
        scratch = make_bench_folder(1, argv);
        project = scratch / "project";
        // An outline gives the project its first draft, and the simulation
        // the event stream the stream reads fold.
        run_request(Json{{"command", "create_test_project"},
                         {"payload",
                          {{"rootPath", project.string()},
                           {"name", "基准测试"},
                           {"initialChapterTitle", "第一章"},
                           {"initialSectionCount", 12}}}}
                        .dump());
        run_request(request_text("simulate_agent_workflow", project, {{"scenario", "normal"}}));
    }

    const Json artifacts = Json::parse(run_request(request_text("list_artifacts", project, nullptr)))["data"];
    if (artifacts.empty()) {
        std::fprintf(stderr, "the project has no artifacts\n");
        return 1;
    }
    std::vector<std::string> requests;
    for (int call = 0; call < calls; ++call) {
        const Json& artifact = artifacts[static_cast<std::size_t>(call) % artifacts.size()];
        requests.push_back(request_text("get_artifact_dependencies", project, {{"artifactId", artifact["artifactId"]}}));
    }

    fmt::print("{} get_artifact_dependencies calls on {} ({} artifacts)\n", calls, project.string(), artifacts.size());
    for (int round = 0; round < 2; ++round) {
        for (const std::string& text : requests) run_request(text);  // warm
    }
    std::vector<double> bursts;
    std::vector<double> each;
    for (int round = 0; round < 5; ++round) {
        bursts.push_back(time_ms([&] {
            for (const std::string& text : requests) each.push_back(time_ms([&] { run_request(text); }));
        }));
    }
    line("whole burst", summarise(bursts), "ms", 1);
    line("one call (text in, text out)", summarise(each), "µs", 1000);

    // The same calls step by step.
    std::vector<double> parse, open, handler, write;
    for (const std::string& text : requests) {
        std::optional<LocalCommandRequest> request;
        parse.push_back(time_ms([&] {
            request.emplace(*read_local_command_request(must(parse_json(text, "<request>"), "parse")));
        }));
        open.push_back(time_ms([&] { must(open_command_project(*request), "open"); }));
        std::optional<LocalCommandResponse> response;
        handler.push_back(time_ms([&] { response.emplace(must(execute_local_command(*request), "run")); }));
        write.push_back(time_ms([&] { write_local_command_response(std::move(*response)); }));
    }
    line("  request text to request", summarise(parse), "µs", 1000);
    line("  open_project alone", summarise(open), "µs", 1000);
    line("  command run (open included)", summarise(handler), "µs", 1000);
    line("  response text", summarise(write), "µs", 1000);

    fmt::print("reads of the whole event stream (5 rounds each):\n");
    for (const char* command : {"list_agent_events", "get_workflow_stages", "get_agent_cards", "get_project_overview",
                                "get_quality_gates"}) {
        const std::string text = request_text(command, project, nullptr);
        run_request(text);
        std::vector<double> samples;
        for (int round = 0; round < 5; ++round) samples.push_back(time_ms([&] { run_request(text); }));
        line(command, summarise(samples), "ms", 1);
    }

    if (!scratch.empty()) {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
    return 0;
}
