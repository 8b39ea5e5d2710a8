#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "command/local_command.h"
#include "support/temp_folder.h"

namespace folioxen::testing {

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
    const OrderedJson object = OrderedJson::parse(object_text);
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

}  // namespace folioxen::testing
