/*
 * Drives answer_host_command through a fixture that owns a temporary folder, a RecentProjectsState
 * whose file lives in that folder, and a CommandContext built from that state, the dialog folders
 * and a null third member. Each test sends a command name with JSON arguments parsed from text,
 * then checks either the answered JSON text or the refusal text. Together the tests pin down exact
 * name matching, argument checks that refuse before any command runs, and how extra keys and
 * environment variables shape the answers.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "command_router.h"
#include "support/host_testing.h"

namespace folioxen::host {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::read_text;
using testing::refusal;
using testing::write_text;

// Members are built in declaration order. folder must exist before state names a file inside it,
// and state and dialog_folders must exist before context refers to them, so reordering these
// fields would bind context to objects not yet built.
class CommandRouter : public ::testing::Test {
protected:
    // Every call in a test shares the same context, so a recorded project is still there for a
    // later list call; the default "{}" sends an empty object.
    CommandResult<std::string> call(std::string_view name, const char* arguments = "{}") {
        return answer_host_command(name, Json::parse(arguments), context);
    }

    TempFolder folder;
    RecentProjectsState state{folder / "recent-projects.json", {}};
    DialogFolders dialog_folders;
    CommandContext context{state, dialog_folders, nullptr};
};

TEST_F(CommandRouter, RefusesNamesThatAreNotExactlyACommand) {
    // Names match exactly: a different case, a trailing space, an unknown name and the empty name
    // all get the not-found text built from the name as given.
    for (const std::string_view name : {"Folioxen_list_recent_projects", "FOLIOXEN_LOCAL_COMMAND",
                                        "folioxen_list_recent_projects ", "list_projects", ""}) {
        EXPECT_EQ(refusal(call(name)), fmt::format("Command {} not found", name));
    }
}

TEST_F(CommandRouter, ReadsArgumentsBeforeTheCommandRuns) {
    struct Case {
        std::string_view command;
        const char* arguments;
        std::string_view refusal;
    };
    // Refusals name the expected key, the command, then the reason. folioxen_reveal_path wants its
    // fields nested under request, so a top-level path counts as a missing request and a string
    // request is a type error. A top-level array is treated like an object without the key.
    const Case cases[] = {
        {"folioxen_record_recent_project", "{}",
         "invalid args `path` for command `folioxen_record_recent_project`: command "
         "folioxen_record_recent_project missing required key path"},
        {"folioxen_record_recent_project", R"({"path": 5})",
         "invalid args `path` for command `folioxen_record_recent_project`: invalid type: integer `5`, expected a "
         "string"},
        {"folioxen_record_recent_project", R"({"path": null})",
         "invalid args `path` for command `folioxen_record_recent_project`: invalid type: null, expected a string"},
        {"folioxen_reveal_path", R"({"request": {"other": "/"}})",
         "invalid args `request` for command `folioxen_reveal_path`: missing field `path`"},
        {"folioxen_reveal_path", R"({"path": "/"})",
         "invalid args `request` for command `folioxen_reveal_path`: command folioxen_reveal_path missing required "
         "key request"},
        {"folioxen_reveal_path", R"({"request": "/"})",
         "invalid args `request` for command `folioxen_reveal_path`: invalid type: string \"/\", expected struct "
         "RevealPathRequest"},
        {"folioxen_local_command", "{}",
         "invalid args `request` for command `folioxen_local_command`: command folioxen_local_command missing "
         "required key request"},
        {"folioxen_local_command", "[]",
         "invalid args `request` for command `folioxen_local_command`: command folioxen_local_command missing "
         "required key request"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(call(c.command, c.arguments)), c.refusal) << c.arguments;
    // After every refusal the list is still empty and no state file exists, so argument checks
    // finish before a command can touch state.
    EXPECT_EQ(call("folioxen_list_recent_projects").value(), "[]") << "refused calls left the list unchanged";
    EXPECT_FALSE(std::filesystem::exists(state.file()));
}

TEST_F(CommandRouter, AnswersEachCommandAsJsonText) {
    // A non-ASCII folder name checks that the path comes back through JSON unchanged; the extra
    // key is ignored.
    std::filesystem::create_directories(folder / "项目");
    const std::string project = (folder / "项目").string();
    const Json record_arguments = {{"path", project}, {"extra", 1}};
    EXPECT_EQ(call("folioxen_record_recent_project", record_arguments.dump().c_str()).value(),
              Json::array({project}).dump());
    EXPECT_EQ(call("folioxen_list_recent_projects", R"({"ignored": true})").value(), Json::array({project}).dump());

    write_text(folder / "readiness.json", R"({"b": 1, "a": [null]})");
    ScopedEnvironment readiness("FOLIOXEN_RELEASE_READINESS_FILE", (folder / "readiness.json").string());
    // The answer has sorted keys and no spaces, so it is the parsed value written out again rather
    // than the file text.
    EXPECT_EQ(call("folioxen_read_release_readiness").value(), R"({"a":[null],"b":1})");

    // The handoff variable points at a file that does not exist, which gives the not-yet-generated
    // refusal rather than a read error.
    ScopedEnvironment handoff("FOLIOXEN_LAUNCH_HANDOFF_FILE", (folder / "missing.json").string());
    EXPECT_EQ(refusal(call("folioxen_read_launch_handoff")), "尚未生成生产发布交接包。请先运行 npm run release:handoff。");

    // The nested extra key is accepted; the refusal comes from the missing path itself.
    const Json reveal_arguments = {{"request", {{"path", (folder / "gone").string()}, {"extra", true}}}};
    EXPECT_EQ(refusal(call("folioxen_reveal_path", reveal_arguments.dump().c_str())),
              "路径不存在，无法在本地文件管理器中显示。");
}

}  // namespace
}  // namespace folioxen::host
