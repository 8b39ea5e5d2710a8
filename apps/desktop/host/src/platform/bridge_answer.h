#pragma once

// The text one bridge call is answered with, as the page's bridge script
// reads it: `{"ok":true,"value":<value>}` or `{"ok":false,"error":"<text>"}`.

#include <expected>
#include <string>

namespace folioxen::host {

// The answer's text for the page. `answer` holds either the value as JSON
// text or the refusal text.
//
// The page's engine keeps a string of ASCII characters at one byte each and
// any other string at two, and every copy on the way to the page (the script
// value, its serialised form, the message between the processes, the page's
// own copy and its parse) pays that width. An engine reply is mostly ASCII
// with a little Chinese text in it, so its non-ASCII characters are written
// as \u escapes when that makes the text no larger than its two-byte form;
// text that is mostly Chinese is left as UTF-8. Either way the page parses
// the same value. Ill-formed UTF-8 in the answer reaches the page as U+FFFD
// instead of emptying the whole text.
std::string bridge_answer_text(const std::expected<std::string, std::string>& answer);

}  // namespace folioxen::host
