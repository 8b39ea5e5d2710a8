/*
 * Checks local_command_error_text, which turns a LocalCoreError into the text shown to the user.
 * Path-related project errors get localized texts with the path inserted. A database failure gets
 * a fixed text without its detail. Several other kinds show their English message. English
 * messages are first scanned for exact, case-sensitive markers, and a match replaces the whole
 * text with one fixed withheld-details text.
 */
#include <gtest/gtest.h>

#include "commands.h"

namespace folioxen::host {
namespace {

TEST(LocalCommandErrorText, MapsEachKindToItsText) {
    // A non-ASCII path checks that inserted paths keep their characters.
    const std::filesystem::path path = "/书稿/项目";
    struct Case {
        LocalCoreError error;
        std::string_view text;
    };
    // json_at_path is localized only when the last component is exactly project.json, with a
    // trailing slash allowed. Project.json, "project.json/.." and an empty path use "JSON error at
    // <path>: <detail>". A byte that is not UTF-8 shows as U+FFFD. "Bearer abc" is withheld but a
    // bare "Bearer" is not, and "Authorization" counts only with that capitalization.
    const Case cases[] = {
        {LocalCoreError::project_path_not_found(path), "项目目录不存在：/书稿/项目。请重新选择本地项目目录。"},
        {LocalCoreError::project_path_not_directory(path),
         "选择的路径不是项目目录：/书稿/项目。请选择包含 project.json 的文件夹。"},
        {LocalCoreError::project_already_exists(path),
         "该目录已包含 Folioxen 项目：/书稿/项目。请选择现有项目打开，或选择空目录创建新项目。"},
        {LocalCoreError::project_directory_not_empty(path),
         "创建项目需要空目录：/书稿/项目。请选择空文件夹，避免覆盖已有文件。"},
        {LocalCoreError::project_manifest_missing(path / "project.json"),
         "未找到 Folioxen 项目文件：/书稿/项目/project.json。请选择包含 project.json 的项目目录。"},
        {LocalCoreError::database_failure("no such table: secret_rows"),
         "本地项目数据库不可用或迁移失败。请检查项目目录权限，或从备份恢复。"},
        {LocalCoreError::json_at_path(path / "project.json", "expected value at line 1 column 1"),
         "项目文件损坏，无法读取 project.json：/书稿/项目/project.json。"},
        {LocalCoreError::json_at_path("/p/project.json/", "x"), "项目文件损坏，无法读取 project.json：/p/project.json/。"},
        {LocalCoreError::json_at_path("<local-command-payload:search_project>", "missing field `query`"),
         "JSON error at <local-command-payload:search_project>: missing field `query`"},
        {LocalCoreError::json_at_path("/p/Project.json", "x"), "JSON error at /p/Project.json: x"},
        {LocalCoreError::json_at_path("/p/project.json/..", "x"), "JSON error at /p/project.json/..: x"},
        {LocalCoreError::json_at_path("", "x"), "JSON error at : x"},
        {LocalCoreError::project_path_not_found("/p/\xff"), "项目目录不存在：/p/\uFFFD。请重新选择本地项目目录。"},
        {LocalCoreError::empty_project_name(), "project name must not be empty"},
        {LocalCoreError::non_utf8_project_path("/p"), "project path is not valid UTF-8: /p"},
        {LocalCoreError::invalid_local_command_request("unknown command: nope"),
         "invalid local command request: unknown command: nope"},
        {LocalCoreError::artifact_version_not_found("a1", 7), "artifact version not found: artifact=a1, version=7"},
        // Withheld details: exact, case-sensitive markers in the English message.
        {LocalCoreError::invalid_task_request("header Authorization leaked"), "本地命令执行失败，敏感错误详情已隐藏。"},
        {LocalCoreError::invalid_task_request("Bearer abc"), "本地命令执行失败，敏感错误详情已隐藏。"},
        {LocalCoreError::io_at_path("/FOLIOXEN_TEXT_PROVIDER_API_KEY", std::make_error_code(std::errc::io_error)),
         "本地命令执行失败，敏感错误详情已隐藏。"},
        {LocalCoreError::invalid_task_request("authorization header"), "invalid task request: authorization header"},
        {LocalCoreError::invalid_task_request("Bearer"), "invalid task request: Bearer"},
        // The Chinese texts are never tested for markers.
        {LocalCoreError::project_path_not_found("/Authorization"),
         "项目目录不存在：/Authorization。请重新选择本地项目目录。"},
    };
    // The error's message() is printed on failure to show which case broke.
    for (const Case& c : cases) EXPECT_EQ(local_command_error_text(c.error), c.text) << c.error.message();
}

}  // namespace
}  // namespace folioxen::host
