// folioxen-local-command: runs engine commands from a shell, for scripts,
// benchmarks and end-to-end tests. A developer tool, not part of the program.
//
//   folioxen-local-command '<request JSON>'
//       prints the compact response and exits 0; on an engine error prints the
//       error's message on standard error and exits 1; JSON text or a request
//       that cannot be read exits 2.
//   folioxen-local-command --lines
//       reads one request per line from standard input (blank lines are
//       skipped) and writes one line per request: the compact response, or
//       {"error":"<message>","errorKind":"<kind>"} where the kind is the engine
//       error's kind name, or "UnreadableRequest" for a line that is not JSON
//       or not a request. Exits 0 at the end of input.
//   folioxen-local-command --command-names
//       prints the names of the routed commands as one JSON list, in the
//       order of the engine's command table, and exits 0; the page's tests
//       compare it with the page's own command list.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "command/command_table.h"
#include "command/local_command.h"

namespace {

using folioxen::Json;

constexpr int EXIT_ENGINE_ERROR = 1;
constexpr int EXIT_UNREADABLE_REQUEST = 2;
constexpr std::string_view UNREADABLE_REQUEST_KIND = "UnreadableRequest";

// A request read from JSON text, or the reason it could not be.
std::expected<folioxen::LocalCommandRequest, std::string> read_request_text(std::string_view text) {
    // A key given twice leaves the request unclear: refused, never read
    // as its last value.
    auto value = folioxen::parse_json_refusing_repeated_keys(text, "<request>");
    if (!value) return std::unexpected(value.error().message());
    auto request = folioxen::read_local_command_request(std::move(*value));
    if (!request) return std::unexpected("invalid request: " + request.error());
    return request;
}

std::string error_line(std::string_view message, std::string_view kind) {
    Json line = {{"error", std::string(message)}, {"errorKind", std::string(kind)}};
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

int run_one(std::string_view text) {
    auto request = read_request_text(text);
    if (!request) {
        std::cerr << request.error() << '\n';
        return EXIT_UNREADABLE_REQUEST;
    }
    auto response = folioxen::execute_local_command(std::move(*request));
    if (!response) {
        std::cerr << response.error().message() << '\n';
        return EXIT_ENGINE_ERROR;
    }
    std::cout << folioxen::write_local_command_response(std::move(*response)) << '\n';
    return 0;
}

int run_lines() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        auto request = read_request_text(line);
        if (!request) {
            std::cout << error_line(request.error(), UNREADABLE_REQUEST_KIND) << '\n';
        } else if (auto response = folioxen::execute_local_command(std::move(*request))) {
            std::cout << folioxen::write_local_command_response(std::move(*response)) << '\n';
        } else {
            const folioxen::LocalCoreError& error = response.error();
            std::cout << error_line(error.message(), folioxen::to_string(error.kind())) << '\n';
        }
        // A driver may wait for each answer before it sends the next request.
        std::cout.flush();
    }
    return 0;
}

int print_command_names() {
    Json names = Json::array();
    for (const folioxen::CommandRow& row : folioxen::command_table()) names.push_back(std::string(row.name));
    std::cout << names.dump() << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc == 2 && std::string_view(argv[1]) == "--lines") return run_lines();
    if (argc == 2 && std::string_view(argv[1]) == "--command-names") return print_command_names();
    if (argc == 2 && !std::string_view(argv[1]).starts_with("--")) return run_one(argv[1]);
    std::cerr << "usage: folioxen-local-command '<request JSON>'\n"
                 "       folioxen-local-command --lines   (one request per line on standard input)\n"
                 "       folioxen-local-command --command-names   (the routed command names as JSON)\n";
    return EXIT_UNREADABLE_REQUEST;
}
