/*
 * Covers the recent-projects store. choose_recent_projects_file picks the file from environment
 * variables, render_recent_projects and load_recent_projects turn a path list into versioned JSON
 * text and back, and folioxen_record_recent_project and folioxen_list_recent_projects change and
 * read a RecentProjectsState. Loading keeps distinct existing paths up to twelve and never
 * rewrites the file. Recording moves a path to the front, keeps twelve and writes the file. A
 * failed write still keeps the change in memory, and a callback that throws inside with_list makes
 * later calls refuse.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "commands.h"
#include "support/host_testing.h"

namespace folioxen::host {
namespace {

using testing::TempFolder;
using testing::read_text;
using testing::refusal;
using testing::write_text;

TEST(ChooseRecentProjectsFile, FollowsTheVariablesInOrder) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;
        std::filesystem::path expected;
    };
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    // An override variable wins and is used verbatim, even when empty or padded with spaces. Next
    // comes XDG_DATA_HOME, but only when it is absolute. Then comes HOME plus .local/share, where
    // an empty HOME leaves the path relative. With none of these set, the system temporary folder
    // is used.
    const std::vector<Case> cases = {
        {"override verbatim", {{"FOLIOXEN_RECENT_PROJECTS_FILE", " rel/x.json "}, {"HOME", "/home/a"}}, " rel/x.json "},
        {"empty override", {{"FOLIOXEN_RECENT_PROJECTS_FILE", ""}, {"HOME", "/home/a"}}, ""},
        {"data home", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/a"}}, "/data/Folioxen Studio/recent-projects.json"},
        {"relative data home ignored", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/a"}},
         "/home/a/.local/share/Folioxen Studio/recent-projects.json"},
        {"empty data home ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/a"}},
         "/home/a/.local/share/Folioxen Studio/recent-projects.json"},
        {"empty home stays relative", {{"HOME", ""}}, ".local/share/Folioxen Studio/recent-projects.json"},
        {"nothing set", {}, temporary / "folioxen-studio/recent-projects.json"},
    };
    for (const Case& c : cases) {
        // The lambda replaces the real environment, so cases never change the process variables;
        // an unset name gives nullopt, which differs from an empty string.
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(choose_recent_projects_file(lookup), c.expected) << c.name;
    }
}

class RecentProjects : public ::testing::Test {
protected:
    // `count` existing folders p00, p01, ...
    std::vector<std::string> make_folders(int count) {
        std::vector<std::string> paths;
        for (int index = 0; index < count; ++index) {
            // {:02} pads the index to two digits, so index 7 gives p07 and the names sort like
            // their indices.
            const auto path = folder / fmt::format("p{:02}", index);
            std::filesystem::create_directories(path);
            paths.push_back(path.string());
        }
        return paths;
    }

    TempFolder folder;
    // The file sits in a subfolder that does not exist yet, so the first write must create that
    // folder.
    std::filesystem::path file = folder / "state/recent-projects.json";
};

TEST_F(RecentProjects, RendersTheExactFileFormat) {
    // Two-space indentation and no final newline; the empty list is written as [] on one line.
    EXPECT_EQ(render_recent_projects({}).value(), "{\n  \"version\": 1,\n  \"projects\": []\n}");
    // Quotes, backslashes and tabs are escaped, while Chinese characters are written as they are.
    EXPECT_EQ(render_recent_projects({"/书稿/第一卷", "a\"b\\c\td"}).value(),
              "{\n  \"version\": 1,\n  \"projects\": [\n    \"/书稿/第一卷\",\n    \"a\\\"b\\\\c\\td\"\n  ]\n}");
    // A path that is not UTF-8 cannot be written as JSON text.
    EXPECT_TRUE(refusal(render_recent_projects({"/书稿/\xff"})).starts_with("无法序列化最近项目记录："));
}

TEST_F(RecentProjects, LoadKeepsExistingDistinctEntriesUpToTwelve) {
    // Twenty folders, more than the cap, so the cut to twelve shows.
    const std::vector<std::string> existing = make_folders(20);
    EXPECT_EQ(load_recent_projects(folder / "missing.json").value(), std::vector<std::string>{});

    write_text(file, render_recent_projects(existing).value());
    const auto loaded = load_recent_projects(file).value();
    // The first twelve entries in file order are kept.
    EXPECT_EQ(loaded, std::vector<std::string>(existing.begin(), existing.begin() + 12));

    const std::string gone = (folder / "gone").string();
    // The system would see only the part before a NUL byte, which exists.
    const std::string with_nul = existing[2] + std::string(1, '\0') + "x";
    const std::string text =
        render_recent_projects({existing[3], gone, existing[1], with_nul, existing[3], existing[1] + "/"}).value();
    write_text(file, text);
    EXPECT_EQ(load_recent_projects(file).value(), (std::vector<std::string>{existing[3], existing[1], existing[1] + "/"}));
    EXPECT_EQ(read_text(file), text) << "loading never rewrites the file";
}

TEST_F(RecentProjects, LoadAcceptsAnyUnsigned32BitVersionAndRefusesMalformedFiles) {
    const std::string existing = make_folders(1)[0];
    const Json projects = Json::array({existing});
    struct Case {
        std::string text;
        bool loads;
    };
    // The version must be an unsigned integer that fits 32 bits: 4294967295 = 2^32-1 loads, while
    // 4294967296, -1, "1" and 1.0 do not. Extra keys and trailing whitespace are accepted.
    // Trailing text, a missing key, a non-string entry, an array or an empty file all count as
    // corrupt.
    const std::vector<Case> cases = {
        {R"({"version": 7, "projects": )" + projects.dump() + "}", true},
        {R"({"version": 4294967295, "projects": [], "extra": true})", true},
        {R"({"version": 0, "projects": []}  )" "\n", true},
        {R"({"version": "1", "projects": []})", false},
        {R"({"version": -1, "projects": []})", false},
        {R"({"version": 4294967296, "projects": []})", false},
        {R"({"version": 1.0, "projects": []})", false},
        {R"({"version": 1})", false},
        {R"({"projects": []})", false},
        {R"({"version": 1, "projects": [1]})", false},
        {R"({"version": 1, "projects": []} x)", false},
        {R"([1, []])", false},
        {"", false},
    };
    for (const Case& c : cases) {
        write_text(file, c.text);
        const auto loaded = load_recent_projects(file);
        if (c.loads) {
            EXPECT_TRUE(loaded.has_value()) << c.text;
        } else {
            EXPECT_EQ(refusal(loaded), "最近项目记录已损坏。") << c.text;
        }
    }
    // Bytes that are not UTF-8, or a folder at the path, give the read-error prefix, not the
    // corrupt-file text.
    write_text(file, "{\"version\": 1, \"projects\": [\"\xff\"]}");
    EXPECT_TRUE(refusal(load_recent_projects(file)).starts_with("无法读取最近项目记录：")) << "not UTF-8";
    std::filesystem::create_directories(folder / "a-folder");
    EXPECT_TRUE(refusal(load_recent_projects(folder / "a-folder")).starts_with("无法读取最近项目记录：")) << "a folder";
}

TEST_F(RecentProjects, RecordMovesThePathToTheFrontAndKeepsTwelve) {
    // Thirteen folders is one more than the cap.
    const std::vector<std::string> paths = make_folders(13);
    RecentProjectsState state(file, {});
    for (const std::string& path : paths) ASSERT_TRUE(folioxen_record_recent_project(path, state).has_value());

    // After recording p00 through p12 in order, newest first is p12 down to p01, and p00 has
    // fallen off.
    const std::vector<std::string> newest_first(paths.rbegin(), paths.rbegin() + 12);
    EXPECT_EQ(folioxen_list_recent_projects(state).value(), newest_first);
    EXPECT_EQ(read_text(file), render_recent_projects(newest_first).value()) << "exact bytes, no final newline";
    EXPECT_FALSE(read_text(file).ends_with('\n'));

    // The front path again: same order, file rewritten.
    std::filesystem::remove(file);
    EXPECT_EQ(folioxen_record_recent_project(paths[12], state).value(), newest_first);
    EXPECT_EQ(read_text(file), render_recent_projects(newest_first).value());

    // A path from the middle moves to the front; the others keep their order.
    std::vector<std::string> expected = newest_first;
    // newest_first[5] is p07, so the new order is p07, p12, p11, p10, p09, p08, p06 ... p01.
    expected.erase(expected.begin() + 5);
    expected.insert(expected.begin(), newest_first[5]);
    EXPECT_EQ(folioxen_record_recent_project(newest_first[5], state).value(), expected);

    // A file is accepted like a folder; only existence counts.
    write_text(folder / "note.txt", "x");
    EXPECT_EQ(folioxen_record_recent_project((folder / "note.txt").string(), state).value()[0],
              (folder / "note.txt").string());
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST_F(RecentProjects, RecordOfAMissingPathChangesNothing) {
    const std::vector<std::string> paths = make_folders(2);
    RecentProjectsState state(file, {});
    ASSERT_TRUE(folioxen_record_recent_project(paths[0], state).has_value());
    const std::string before = read_text(file);
    // A missing folder, a path with a NUL byte and the empty string all get the same refusal.
    for (const std::string& missing : {(folder / "gone").string(), paths[1] + std::string(1, '\0') + "x", std::string()}) {
        EXPECT_EQ(refusal(folioxen_record_recent_project(missing, state)), "项目路径不存在。") << missing;
    }
    // Both the list in memory and the file bytes are unchanged by the refusals.
    EXPECT_EQ(folioxen_list_recent_projects(state).value(), std::vector<std::string>{paths[0]});
    EXPECT_EQ(read_text(file), before);
}

TEST_F(RecentProjects, FailedWritesKeepTheChangeInMemory) {
    const std::vector<std::string> paths = make_folders(2);
    struct Case {
        std::string name;
        std::filesystem::path file;
        std::string expected_prefix;
    };
    write_text(folder / "plain-file", "x");
    std::filesystem::create_directories(folder / "occupied/recent-projects.json");
    // An empty path, a parent that is a plain file, and a folder already standing at the file path
    // each make the write fail.
    const std::vector<Case> cases = {
        {"empty path", "", "无法保存最近项目记录："},
        {"folder cannot be created", folder / "plain-file/sub/recent-projects.json", "无法创建最近项目目录："},
        {"a folder stands at the path", folder / "occupied/recent-projects.json", "无法保存最近项目记录："},
    };
    for (const Case& c : cases) {
        // Each case starts with a fresh state, so the list holds only the one recorded path.
        RecentProjectsState state(c.file, {});
        const auto recorded = folioxen_record_recent_project(paths[0], state);
        EXPECT_TRUE(refusal(recorded).starts_with(c.expected_prefix)) << c.name << ": " << refusal(recorded);
        // The text after the prefix carries the system's error, so it must be longer than the
        // prefix.
        EXPECT_GT(refusal(recorded).size(), c.expected_prefix.size()) << c.name << " names the system's error";
        // Even after the write fails, the path is in the list.
        EXPECT_EQ(folioxen_list_recent_projects(state).value(), std::vector<std::string>{paths[0]}) << c.name;
    }
    // The failed rename left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "occupied"), {}), 1);
}

TEST_F(RecentProjects, AnUnwoundHolderLeavesTheStateUnusable) {
    RecentProjectsState state(file, {});
    // The callback is given the list, and its exception is allowed to pass out of with_list.
    EXPECT_THROW(state.with_list([](std::vector<std::string>&) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    // From then on both listing and recording refuse with the state-unavailable text, even for a
    // folder that exists.
    EXPECT_EQ(refusal(folioxen_list_recent_projects(state)), "最近项目状态不可用。");
    EXPECT_EQ(refusal(folioxen_record_recent_project(folder.path().string(), state)), "最近项目状态不可用。");
}

}  // namespace
}  // namespace folioxen::host
