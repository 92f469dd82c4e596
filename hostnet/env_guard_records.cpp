/*
 * Ties the guard's backup record to a single path in the runtime folder, shared by load and save,
 * and leaves the file work to the common backup helpers.
 */
#include "hostnet/env_guard_records.h"

#include "profile/backup_file.h"

namespace quillon {

std::filesystem::path env_guard_backup_path(const std::filesystem::path& runtime_dir) {
  return runtime_dir / kEnvGuardBackupFile;
}

std::optional<EnvGuardBackup> load_env_guard_backup(const std::filesystem::path& runtime_dir) {
  return load_backup_file<EnvGuardBackup>(env_guard_backup_path(runtime_dir));
}

Status save_env_guard_backup(const std::filesystem::path& runtime_dir, const EnvGuardBackup& backup) {
  return save_backup_file(env_guard_backup_path(runtime_dir), backup, "环境加固备份");
}

}  // namespace quillon
