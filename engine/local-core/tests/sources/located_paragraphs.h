#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sources/source_types.h"

namespace folioxen::testing {

// A parsed document's paragraphs as (locator, text) pairs, which compare and
// print better than whole records.
using Located = std::vector<std::pair<std::string, std::string>>;

inline Located located(const ParsedDocument& document) {
    Located found;
    for (const DocumentParagraph& paragraph : document.paragraphs) found.emplace_back(paragraph.locator, paragraph.text);
    return found;
}

}  // namespace folioxen::testing
