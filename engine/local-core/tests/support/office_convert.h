#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_tool.h"

namespace folioxen::testing {

// Converts `input` with LibreOffice (installed by the test set-up) into the
// format named by `filter` ("docx:MS Word 2007 XML", "pdf"), writing into the
// input's folder with a profile of its own there, so parallel tests never
// share one. Answers the converted file's path; a failed conversion fails
// the calling test. `input_filter`, when given, names LibreOffice's import
// filter (an HTML file read as a Writer document: "HTML (StarWriter)").
inline std::filesystem::path convert_with_office(const std::filesystem::path& input, std::string_view filter,
                                                 std::string_view extension, std::string_view input_filter = {}) {
    const std::filesystem::path folder = input.parent_path();
    std::vector<std::string> command = {"soffice", "-env:UserInstallation=file://" + (folder / "office-profile").string(),
                                        "--headless"};
    if (!input_filter.empty()) command.push_back("--infilter=" + std::string(input_filter));
    command.insert(command.end(), {"--convert-to", std::string(filter), "--outdir", folder.string(), input.string()});
    tool_output(command);
    std::filesystem::path output = input;
    output.replace_extension(extension);
    EXPECT_TRUE(std::filesystem::exists(output)) << "LibreOffice wrote no " << output;
    return output;
}

}  // namespace folioxen::testing
