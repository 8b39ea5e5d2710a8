/*
 * Runs the project-store commands. Each reads its inputs from the request through the
 * command_steps helpers, calls the store, and answers the resulting record through command_value.
 * The test-project command fills in defaults for absent payload fields before it creates the
 * project and its optional starting outline.
 */
#include "command/project_commands.h"

#include <string>
#include <utility>

#include "command/command_steps.h"
#include "command/payloads.h"
#include "manuscript/project_outline.h"
#include "store/project.h"

namespace folioxen {

namespace {

constexpr std::string_view DEFAULT_TEST_PROJECT_NAME = "Folioxen 本地测试项目";
constexpr std::int64_t DEFAULT_TEST_PROJECT_TARGET_WORDS = 12000;

}  // namespace

Result<CommandData> run_list_projects(const LocalCommandRequest& request) {
    std::filesystem::path search_root = TRY(required_search_root(request));
    return command_value(TRY(list_projects(search_root)));
}

Result<CommandData> run_open_project(const LocalCommandRequest& request) {
    OpenedProject project = TRY(open_command_project(request));
    return command_value(project.manifest);
}

Result<CommandData> run_create_test_project(const LocalCommandRequest& request) {
    CreateTestProjectCommandPayload payload = TRY(command_payload<CreateTestProjectCommandPayload>(request));
    // Strings are moved out of the payload. root_path stays in place for the create call below.
    CreateProjectRequest create{
        .name = payload.name ? std::move(*payload.name) : std::string(DEFAULT_TEST_PROJECT_NAME),
        .project_type = payload.project_type.value_or(ProjectType::ProfessionalBook),
        .target_words = payload.target_words.value_or(DEFAULT_TEST_PROJECT_TARGET_WORDS),
        .time_boundary = std::move(payload.time_boundary),
    };
    std::optional<InitialOutline> outline;
    // An outline is built only when a chapter title is given. initialSectionCount without a title
    // is ignored, and a title alone gets DEFAULT_INITIAL_SECTION_COUNT sections.
    if (payload.initial_chapter_title) {
        outline = InitialOutline{
            .chapter_title = std::move(*payload.initial_chapter_title),
            .section_count = payload.initial_section_count.value_or(DEFAULT_INITIAL_SECTION_COUNT),
        };
    }
    OpenedProject project = TRY(create_project_with_outline(payload.root_path, create, outline));
    return command_value(created_project_record(project));
}

}  // namespace folioxen
