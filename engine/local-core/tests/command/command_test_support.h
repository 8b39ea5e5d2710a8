#pragma once

#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "command/local_command.h"

namespace folioxen::testing {

// A fresh, empty folder under the system temporary folder, removed with all
// its contents when the value goes out of scope.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "folioxen-command-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs one request given as JSON text through the engine and answers the
// compact response text. The request must be readable.
inline Result<std::string> run_request(const Json& request_json) {
    auto request = read_local_command_request(request_json);
    if (!request) {
        ADD_FAILURE() << "unreadable request: " << request.error();
        return fail(LocalCoreError::invalid_local_command_request(request.error()));
    }
    LocalCommandResponse response = TRY(execute_local_command(std::move(*request)));
    return write_local_command_response(response);
}

// The keys of a JSON object text in the order the text lists them.
inline std::vector<std::string> keys_in_text_order(std::string_view object_text) {
    std::vector<std::string> keys;
    for (const auto& item : OrderedJson::parse(object_text).items()) keys.push_back(item.key());
    return keys;
}

}  // namespace folioxen::testing
