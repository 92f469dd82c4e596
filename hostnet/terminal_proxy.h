#pragma once
// Terminals and Claude Code follow the shield: while it runs, programs started afterwards get
// HTTPS_PROXY, HTTP_PROXY and NO_PROXY from the session environment, and Claude Code the same in
// the env object of its settings file. The user's own values are backed up first and come back
// byte for byte; a value the user changed while the shield ran is theirs and stays.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/session_environment.h"
#include "profile/terminal_proxy_backup.h"

namespace quillon {

struct TerminalProxySeams {
  platform::SessionEnvironment* session = nullptr;            // none: only the settings file
  std::optional<std::filesystem::path> claude_settings_file;  // none: no home folder
};

// The file under the home folder: .claude/settings.json.
std::optional<std::filesystem::path> claude_settings_file_in(const std::optional<std::filesystem::path>& home);

// The three names and the values the takeover gives them for the local proxy port.
struct ProxyVariable {
  std::string name;
  std::string value;
};
std::vector<ProxyVariable> terminal_proxy_variables(std::uint16_t port);

std::optional<TerminalProxyBackup> load_terminal_proxy_backup(const std::filesystem::path& runtime_dir);

// Backs up the user's values (unless a backup of an earlier takeover is still there) and writes
// ours; a change that fails half-way is undone at once. With neither seam there is nothing to do. Answers the sentence
// of what was changed and of what could not be (a settings file that does not parse is left untouched and named), or an
// error text when nothing could be changed.
Result<std::string> take_over_terminal_proxy(const TerminalProxySeams& seams, const std::filesystem::path& runtime_dir,
                                             std::uint16_t port);

// Puts the backup's values back, checks them with a fresh read and deletes the backup. A restore
// that fails keeps the backup and says so. Without a backup there is nothing to do: no sentence.
Result<std::string> restore_terminal_proxy(const TerminalProxySeams& seams, const std::filesystem::path& runtime_dir,
                                           std::uint16_t port);

}  // namespace quillon
