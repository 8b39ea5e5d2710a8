#pragma once

// The texts of the bridge's calls, as the page's bridge script writes and
// reads them: a call `{"name":<text>,"args":<object>}` and its answer
// `{"ok":true,"value":<value>}` or `{"ok":false,"error":"<text>"}`. Each
// call and each answer is the text of one message of the view.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace folioxen::host {

// One call as read from its text: the command's name (empty when the text is
// no command call) and its argument object, or the text the call is refused
// with before any command runs.
struct BridgeCall {
    std::string name;
    std::expected<nlohmann::json, std::string> arguments;
};

// Reads a call. Text that is not a JSON object with a text `name` is refused
// as no command call; text nested deeper than the engine's reader allows
// counts as such too, so nothing later recurses past the limit. A key given
// twice anywhere in it (in the call or in the request it carries) leaves the
// call unclear: it is refused, naming the key, never run with the last value.
// A missing `args` reads as an empty object.
BridgeCall read_bridge_call(std::string_view text);

// The answer's text for the page. `answer` holds either the value as JSON
// text or the refusal text.
//
// The page's engine keeps a string of ASCII characters at one byte each and
// any other string at two, and every copy in the page's process (the string
// made from the answer's message and its parse) pays that width. An engine
// reply is mostly ASCII with a little Chinese text in it, so its non-ASCII
// characters are written as \u escapes when that makes the text no larger
// than its two-byte form; text that is mostly Chinese is left as UTF-8. Either way the page parses
// the same value. Ill-formed UTF-8 in the answer reaches the page as U+FFFD
// instead of emptying the whole text.
std::string bridge_answer_text(const std::expected<std::string, std::string>& answer);

}  // namespace folioxen::host
