#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace folioxen::testing {

inline std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char character : text) {
        if (character == '\'') quoted += "'\\''";
        else quoted.push_back(character);
    }
    return quoted + "'";
}

// The output of a shell command; fails the test when it exits non-zero.
inline std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return output;
}

// One entry of a ZIP archive held in memory, read back with unzip.
inline std::string zip_entry(std::string_view archive, std::string_view name) {
    TempFolder folder;
    const std::filesystem::path path = folder.path() / "archive.zip";
    std::ofstream(path, std::ios::binary).write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // unzip reads its entry argument as a pattern; brackets are escaped.
    std::string pattern;
    for (const char character : name) {
        if (character == '[' || character == ']') pattern.push_back('\\');
        pattern.push_back(character);
    }
    return command_output("unzip -p " + shell_quoted(path.string()) + " " + shell_quoted(pattern));
}

// The entry names of an archive in their stored order.
inline std::string zip_entry_names(std::string_view archive) {
    TempFolder folder;
    const std::filesystem::path path = folder.path() / "archive.zip";
    std::ofstream(path, std::ios::binary).write(archive.data(), static_cast<std::streamsize>(archive.size()));
    return command_output("zipinfo -1 " + shell_quoted(path.string()));
}

}  // namespace folioxen::testing
