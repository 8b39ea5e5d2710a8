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

// The page's half of the bridge, as a function expression the web process
// module calls with its `send(call text, settle)` before any script of the
// page runs: it defines the frozen `globalThis.hostBridge` whose `invoke`
// sends `{name, args}` as JSON text and unwraps the host's `{ok, value}` or
// `{ok, error}` answer. Every refusal arrives as a plain string: the host's
// own, the reason an answer was lost, or why a text was no answer.
inline constexpr std::string_view bridge_script = R"JS(((send) => {
  const describe = (error) =>
    typeof error === 'string' ? error : error && typeof error.message === 'string' ? error.message : String(error);
  const invoke = (name, args = {}) => {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args ?? {} });
    } catch (error) {
      return Promise.reject(describe(error));
    }
    return new Promise((resolve, reject) => {
      send(message, (answer, lost) => {
        if (typeof answer !== 'string') {
          reject(describe(lost));
          return;
        }
        let reply;
        try {
          reply = JSON.parse(answer);
        } catch (error) {
          reject(describe(error));
          return;
        }
        if (reply?.ok === true) resolve(reply.value);
        else reject(reply?.ok === false ? describe(reply.error) : 'host bridge answered no call answer');
      });
    });
  };
  const core = Object.freeze({ invoke });
  Object.defineProperty(globalThis, 'hostBridge', {
    value: Object.freeze({ invoke, core }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
}))JS";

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
