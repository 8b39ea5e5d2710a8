/*
 * Tests revealing a path in the desktop file manager. file_uri_for_path builds a percent-encoded
 * file URI from an absolute form of the path. reveal_command_for_path puts that URI into a gdbus
 * call to the FileManager1 ShowItems method. folioxen_reveal_path checks that the path exists,
 * runs that program and maps its exit status to an answer. The Reveal fixture sets PATH to a
 * folder whose gdbus shell script logs its arguments and then runs a chosen ending.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "commands.h"
#include "support/host_testing.h"

namespace folioxen::host {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::read_text;
using testing::refusal;
using testing::write_text;

TEST(FileUriForPath, PercentEncodesEverythingButUnreservedBytesAndSlashes) {
    struct Case {
        std::filesystem::path path;
        std::string uri;
    };
    // Only ASCII letters, digits, "-_.~" and "/" pass through unchanged. Every other byte becomes
    // uppercase %XX, so each UTF-8 byte of 书 is encoded and % itself becomes %25. The URI never
    // holds a quote, comma or bracket that would end the ['...'] list literal.
    const Case cases[] = {
        {"/tmp/book", "file:///tmp/book"},
        {"/tmp/a b/it's", "file:///tmp/a%20b/it%27s"},
        {"/tmp/书", "file:///tmp/%E4%B9%A6"},
        {"/tmp/x'],[\"y", "file:///tmp/x%27%5D%2C%5B%22y"},
        {"/tmp/-_.~%", "file:///tmp/-_.~%25"},
        {"/tmp/\xff", "file:///tmp/%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_uri_for_path(c.path), c.uri) << c.path;
    // A relative path is made absolute against the current folder before encoding.
    EXPECT_EQ(file_uri_for_path("-rf"), file_uri_for_path(std::filesystem::current_path() / "-rf"));
}

TEST(RevealCommandForPath, CallsTheFileManagerWithOneItem) {
    const RevealCommand command = reveal_command_for_path("-rf");
    EXPECT_EQ(command.program, "gdbus");
    // The URI goes inside a one-item list literal, followed by an empty final argument.
    const std::vector<std::string> expected = {
        "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
        "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
        fmt::format("['{}']", file_uri_for_path("-rf")), "",
    };
    EXPECT_EQ(command.arguments, expected);
}

// Puts a stand-in `gdbus` first on the search path that records its
// arguments and ends with the given shell exit command.
class Reveal : public ::testing::Test {
protected:
    void install_stand_in(std::string_view ending) {
        const auto program = folder / "bin/gdbus";
        // The script prints each argument on its own line and overwrites the log at each run, then
        // runs the given ending to set its exit status.
        write_text(program, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}'\n{}\n", log.string(), ending));
        ::chmod(program.c_str(), 0755);
    }

    TempFolder folder;
    std::filesystem::path log = folder / "arguments.txt";
    // PATH holds only the fixture's bin folder for the test, so no other gdbus can be found.
    ScopedEnvironment path{"PATH", (folder / "bin").string()};
};

TEST_F(Reveal, AnswersByTheProgramsExitStatus) {
    write_text(folder / "书稿 1/manuscript.md", "x");
    const std::string target = (folder / "书稿 1/manuscript.md").string();

    // The log must equal the command's arguments joined by newlines, which shows they reached the
    // program unchanged, including the space and Chinese characters in the path.
    install_stand_in("exit 0");
    EXPECT_TRUE(folioxen_reveal_path(target).has_value());
    std::string expected_arguments;
    for (const std::string& argument : reveal_command_for_path(target).arguments) expected_arguments += argument + "\n";
    EXPECT_EQ(read_text(log), expected_arguments);

    install_stand_in("exit 1");
    EXPECT_EQ(refusal(folioxen_reveal_path(target)), "本地文件管理器返回失败状态。");
    // A program killed by a signal gets the same failure text as a nonzero exit.
    install_stand_in("kill -TERM $$");
    EXPECT_EQ(refusal(folioxen_reveal_path(target)), "本地文件管理器返回失败状态。");
}

TEST_F(Reveal, AMissingPathStartsNoProgram) {
    install_stand_in("exit 0");
    std::filesystem::create_directories(folder / "deleted");
    std::filesystem::remove(folder / "deleted");
    // A deleted folder and a path with a NUL byte are both refused before anything runs, so the
    // script never writes its log.
    for (const std::string& missing : {(folder / "deleted").string(), folder.path().string() + std::string(1, '\0') + "x"}) {
        EXPECT_EQ(refusal(folioxen_reveal_path(missing)), "路径不存在，无法在本地文件管理器中显示。") << missing;
    }
    EXPECT_FALSE(std::filesystem::exists(log));
}

// No script is installed here, so gdbus cannot be found; the refusal gives a prefix followed by
// the system's reason.
TEST_F(Reveal, AProgramThatCannotStartIsNamed) {
    write_text(folder / "present.txt", "x");
    const std::string refused = refusal(folioxen_reveal_path((folder / "present.txt").string()));
    EXPECT_TRUE(refused.starts_with("无法打开本地文件管理器：")) << refused;
    EXPECT_GT(refused.size(), std::string_view("无法打开本地文件管理器：").size());
}

}  // namespace
}  // namespace folioxen::host
