#pragma once

// What the two halves of the host bridge agree on: the host's window and the
// module WebKit loads into the page's process each include this, so the names
// of the messages they exchange and the rule that says which addresses the
// bridge serves are written once. Nothing here needs more than the standard
// library, since the module links nothing of the host.

#include <string_view>

namespace folioxen::host {

// A call, from the page's process to the host, and the host's answer to it.
inline constexpr const char* bridge_call_message = "folioxen-bridge-call";
inline constexpr const char* bridge_answer_message = "folioxen-bridge-answer";

// True when `uri` is on `origin`: the origin itself or a path below it, so
// "folioxen://localhost.evil" and "folioxen://localhost:8080" are not on
// "folioxen://localhost". Compared as written, case included.
constexpr bool is_on_origin(std::string_view uri, std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

}  // namespace folioxen::host
