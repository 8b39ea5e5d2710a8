// Watches the system calls of a real command (the built folioxen-local-command
// under strace) to check that every rename of an atomic write is followed by a
// flush of the folder that holds it, before the next write begins.

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;

struct Call {
    std::string name;   // "rename" or "fsync"
    std::string path;   // rename: the target; fsync: the file or folder flushed
};

// The successful rename and fsync calls of a strace log written with -y.
std::vector<Call> traced_calls(const fs::path& log) {
    static const std::regex rename_line(R"re(rename\("[^"]*", "([^"]*)"\) = 0)re");
    static const std::regex fsync_line(R"re(fsync\(\d+<([^>]*)>\) = 0)re");
    std::vector<Call> calls;
    std::ifstream file(log);
    std::smatch match;
    for (std::string line; std::getline(file, line);) {
        if (std::regex_search(line, match, rename_line)) calls.push_back({"rename", match[1]});
        else if (std::regex_search(line, match, fsync_line)) calls.push_back({"fsync", match[1]});
    }
    return calls;
}

TEST(AtomicWriteDurability, EveryRenameIsFollowedByAFlushOfItsFolder) {
    ASSERT_EQ(testing::run_tool({"strace", "-o", "/dev/null", "true"}).exit_status, 0)
        << "strace must be installed (scripts/apt-test-packages.txt)";
    const testing::TempFolder folder;
    const fs::path root = fs::canonical(folder.path()) / "book";
    const fs::path log = folder.path() / "trace.txt";
    // A project with an outline writes the manifest, a snapshot and a current
    // file, the last two into folders the write itself creates.
    const std::string request =
        Json{{"command", "create_test_project"},
             {"payload", {{"rootPath", root.string()}, {"initialChapterTitle", "第一章"}}}}
            .dump();
    // LeakSanitizer cannot run under ptrace, so a sanitizer build's program
    // is traced with leak checks off.
    const testing::ToolRun traced =
        testing::run_tool({"strace", "-E", "ASAN_OPTIONS=detect_leaks=0", "-f", "-qq", "-y", "-e", "trace=rename,fsync",
                           "-o", log.string(), FOLIOXEN_LOCAL_COMMAND_PROGRAM, request});
    ASSERT_EQ(traced.exit_status, 0) << traced.errors;

    const std::vector<Call> calls = traced_calls(log);
    std::size_t renames = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (calls[index].name != "rename") continue;
        ++renames;
        const std::string folder_of_target = fs::path(calls[index].path).parent_path().string();
        bool flushed = false;
        for (std::size_t next = index + 1; next < calls.size() && calls[next].name != "rename"; ++next) {
            if (calls[next].path == folder_of_target) flushed = true;
        }
        EXPECT_TRUE(flushed) << "no flush of " << folder_of_target << " after the rename to " << calls[index].path;
    }
    EXPECT_GE(renames, 3u) << "project.json, the first draft's snapshot and its current file";
}

}  // namespace
}  // namespace folioxen
