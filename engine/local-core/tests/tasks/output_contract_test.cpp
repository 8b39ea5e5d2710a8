/*
 * Checks how a task's output contract, a JSON value, yields three answers: whether an artifact
 * must be submitted, the submission's artifact type and its relative path. The case table runs
 * each contract through all three readers. The fixture test reads the contract stored for one task
 * in scheduled_task_metadata. Keys count only when present with the right JSON type, and anything
 * else falls back to the stage's default.
 */
#include "tasks/output_contract.h"

#include <gtest/gtest.h>

#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

struct ContractCase {
    const char* contract;
    const char* stage;
    bool requires_artifact;
    const char* artifact_type;
    const char* relative_path;  // "{id}" stands for the default path
};

// Only a boolean requiresArtifact or a non-empty requiredArtifactTypes array makes an artifact
// required, even beside requiresArtifact false or with a non-string entry like 7. The type is a
// trimmed artifactType, else the trimmed first required type, else the stage default (draft or
// review_report), so a blank first entry gives the default. The path is the first non-blank string
// among relativePath, artifactPath and outputPath, trimmed.
const ContractCase CONTRACT_CASES[] = {
    {"{}", "draft", false, "draft", "{id}"},
    {"[]", "review", false, "review_report", "{id}"},
    {R"("text")", "draft", false, "draft", "{id}"},
    {R"({"requiresArtifact":true})", "draft", true, "draft", "{id}"},
    {R"({"requiresArtifact":"true"})", "draft", false, "draft", "{id}"},
    {R"({"requiresArtifact":1})", "draft", false, "draft", "{id}"},
    {R"({"requiredArtifactTypes":[7]})", "review", true, "review_report", "{id}"},
    {R"({"requiresArtifact":false,"requiredArtifactTypes":["outline"]})", "draft", true, "outline", "{id}"},
    {R"({"requiredArtifactTypes":[]})", "draft", false, "draft", "{id}"},
    {R"({"requiredArtifactTypes":["  ","outline"]})", "draft", true, "draft", "{id}"},
    {R"({"artifactType":"   ","requiredArtifactTypes":[" notes "]})", "draft", true, "notes", "{id}"},
    {R"({"artifactType":"  report  "})", "draft", false, "report", "{id}"},
    {R"({"artifactType":3,"relativePath":" a/b.md "})", "draft", false, "draft", "a/b.md"},
    {R"({"relativePath":" ","artifactPath":"c.md","outputPath":"d.md"})", "draft", false, "draft", "c.md"},
    {R"({"relativePath":null,"artifactPath":[],"outputPath":"d.md"})", "draft", false, "draft", "d.md"},
};

TEST(OutputContractTest, ReadsOnlyPresentKeysOfTheRightType) {
    for (const ContractCase& item : CONTRACT_CASES) {
        ScheduledTaskRecord task;
        task.id = "task-1";
        task.stage = item.stage;
        task.output_contract = Json::parse(item.contract);
        // The default path is artifacts/tasks/<task id>.md, here with task-1.
        const std::string expected_path =
            std::string_view(item.relative_path) == "{id}" ? "artifacts/tasks/task-1.md" : item.relative_path;
        EXPECT_EQ(output_contract_requires_artifact(task.output_contract), item.requires_artifact) << item.contract;
        EXPECT_EQ(task_submission_artifact_type(task), item.artifact_type) << item.contract;
        EXPECT_EQ(task_submission_relative_path(task), expected_path) << item.contract;
    }
}

class StoredContractTest : public TaskPipelineTest {};

TEST_F(StoredContractTest, ReadsTheStoredContractOfOneTask) {
    CreateScheduledTaskInput input = task_input("needs-artifact");
    input.output_contract = {{"requiresArtifact", true}};
    const ScheduledTaskRecord task = seed(input);
    Connection connection = connect();
    EXPECT_EQ(task_requires_artifact(connection, task.id).value(), true);
    // A task id with no metadata row is not an error and reads as false.
    EXPECT_EQ(task_requires_artifact(connection, "no-metadata").value(), false);

    // Corrupting the stored JSON turns the read into an InvalidTaskRequest error instead of a
    // default.
    execute("UPDATE scheduled_task_metadata SET output_contract_json = '{' WHERE task_id = ?1", {task.id});
    auto broken = task_requires_artifact(connection, task.id);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), ErrorKind::InvalidTaskRequest);
}

}  // namespace
}  // namespace folioxen::testing
