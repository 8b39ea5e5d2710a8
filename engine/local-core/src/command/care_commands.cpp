/*
 * Runs the backup restore command: it resolves the package path against an opened project's root
 * and answers the restored project's creation record.
 */
#include "command/care_commands.h"

#include "care/restore.h"
#include "command/command_steps.h"
#include "command/payloads.h"
#include "store/project.h"

namespace folioxen {

Result<CommandData> run_restore_project_backup(const LocalCommandRequest& request) {
    const RestoreProjectBackupCommandPayload payload = TRY(command_payload<RestoreProjectBackupCommandPayload>(request));
    // Opened only for its root, and only after the payload was read, so a bad payload fails before
    // projectPath is checked.
    const OpenedProject project = TRY(open_command_project(request));
    const std::filesystem::path package_path = resolve_command_path(project.root, payload.package_path);
    const OpenedProject restored = TRY(restore_project_backup(package_path, payload.target_root));
    return command_value(created_project_record(restored));
}

}  // namespace folioxen
