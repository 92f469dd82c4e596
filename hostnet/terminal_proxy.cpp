/*
 * Sets the proxy variables in two places, the settings file's `env` and the session environment,
 * and later puts back what was there. The takeover records the earlier values and saves them as a
 * backup file before it changes anything; that backup's flags then decide which of the two places
 * the apply, the restore and the final check touch. The restore compares the present value with
 * ours and with the earlier one, so a value the user changed meanwhile is kept and named. The
 * backup is deleted last, after a fresh read has confirmed the result, and a failed takeover is
 * undone through the same restore.
 */
#include "hostnet/terminal_proxy.h"

#include <algorithm>

#include "base/text.h"
#include "core/safe_mode.h"
#include "hostnet/settings_env_text.h"
#include "platform/files.h"
#include "profile/backup_file.h"

namespace quillon {
namespace fs = std::filesystem;
namespace {

// Stands in for a settings file that does not exist. The restore compares its result with this
// exact text to tell whether nothing but our own additions was in the file.
constexpr std::string_view kNewSettingsText = "{\n}\n";
constexpr std::string_view kKeptBackup = "终端与 Claude Code 代理设置还原失败，备份已保留: ";

fs::path backup_path(const fs::path& runtime_dir) { return runtime_dir / kTerminalProxyBackupFile; }

// The file's text, none when it does not exist.
Result<std::optional<std::string>> read_settings(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::optional<std::string>();
  auto text = read_whole_file(file);
  if (!text) return fail("读取 Claude Code 设置文件失败: " + text.error());
  return std::optional<std::string>(std::move(*text));
}

// Writes the file whole, keeping the permissions it had.
Status write_settings(const fs::path& file, std::string_view text) {
  std::error_code ec;
  // Taken before the write, because afterwards the path may name a new file with other
  // permissions.
  const auto status = fs::status(file, ec);
  const bool existed = !ec && fs::exists(status);
  if (auto written = write_file_atomically(file, text); !written)
    return fail("写入 Claude Code 设置文件失败: " + written.error());
  if (existed) fs::permissions(file, status.permissions(), ec);
  return {};
}

// Finds or creates the one entry for a name, which holds both its settings value and its session
// value. The pointer goes into the vector, and a later call that adds an entry can invalidate it,
// so the callers assign through it at once.
EarlierSetting* earlier_of(TerminalProxyBackup& backup, std::string_view name) {
  for (auto& entry : backup.earlier)
    if (entry.name == name) return &entry;
  backup.earlier.push_back({std::string(name), std::nullopt, std::nullopt});
  return &backup.earlier.back();
}

// Reads what the user has before anything is changed. A settings file that does not parse stays
// out of the takeover; its sentence is returned.
Result<std::string> read_earlier(const TerminalProxySeams& seams, const std::vector<ProxyVariable>& ours,
                                 TerminalProxyBackup& backup) {
  std::string note;
  if (seams.claude_settings_file) {
    auto text = read_settings(*seams.claude_settings_file);
    if (!text) return fail(text.error());
    backup.settings_existed = text->has_value();
    std::error_code ec;
    // Noted now because apply_settings creates the folder; the restore may remove it again only if
    // it was missing here.
    backup.settings_folder_made = !fs::exists(seams.claude_settings_file->parent_path(), ec);
    const std::string current = text->value_or(std::string(kNewSettingsText));
    bool readable = true;
    for (const auto& variable : ours) {
      auto value = settings_env_value(current, variable.name);
      if (!value) {
        // Not an error for the takeover: the sentence becomes its note, settings_changed is not
        // set, and the session is still handled. The same text is parsed for every variable, so a
        // file that fails does so at the first one.
        note = value.error();
        readable = false;
        break;
      }
      earlier_of(backup, variable.name)->settings_json = *value;
    }
    if (readable) {
      backup.settings_env_added = !*settings_has_env(current);
      backup.settings_changed = true;
    }
  }
  if (seams.session) {
    for (const auto& variable : ours) {
      auto value = seams.session->read(variable.name);
      if (!value) return fail("读取会话环境变量失败: " + value.error());
      earlier_of(backup, variable.name)->session = *value;
    }
    // Set before anything is written: it means that the takeover is about to change the session,
    // so a backup found after an interrupted run still covers it.
    backup.session_changed = true;
  }
  return note;
}

// The edits are chained in memory and written once, so a failure at a later variable leaves the
// file as it was. Running it again over our own values replaces them with the same text.
Status apply_settings(const fs::path& file, const std::vector<ProxyVariable>& ours) {
  auto text = read_settings(file);
  if (!text) return fail(text.error());
  std::string edited = text->value_or(std::string(kNewSettingsText));
  for (const auto& variable : ours) {
    auto next = edit_settings_env(edited, variable.name, json_string_text(variable.value));
    if (!next) return fail(next.error());
    edited = std::move(*next);
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail("创建 Claude Code 设置目录失败: " + ec.message());
  return write_settings(file, edited);
}

Status apply_session(platform::SessionEnvironment& session, const std::vector<ProxyVariable>& ours,
                     const TerminalProxyBackup& backup) {
  for (const auto& variable : ours) {
    // A variable that existed keeps the kind it had and one that did not gets 0; only the text is
    // ours.
    std::uint32_t kind = 0;
    for (const auto& entry : backup.earlier)
      if (entry.name == variable.name && entry.session) kind = entry.session->kind;
    if (auto written = session.write(variable.name, {variable.value, kind}); !written)
      return fail("写入会话环境变量 " + variable.name + " 失败: " + written.error());
  }
  // Announced once after all the variables are written, so listeners are not told of a
  // half-finished set.
  return session.announce();
}

// What the restore leaves: the user's earlier value, or the user's own newer one.
struct Restored {
  std::vector<std::string> kept;  // names the user changed while the shield ran
};

// Decides per variable by three texts: the present one, ours and the earlier one. Ours is replaced
// by the earlier one or removed, and anything else stays. All edits are made in memory, so an
// error on the way leaves the file unwritten.
Status restore_settings(const fs::path& file, const TerminalProxyBackup& backup, const std::vector<ProxyVariable>& ours,
                        Restored& restored) {
  auto text = read_settings(file);
  if (!text) return fail(text.error());
  // The file is gone, so there is nothing of ours to take out. Its absence is named as the user's
  // change only if a file existed before the takeover.
  if (!*text) {
    if (backup.settings_existed) restored.kept.push_back("Claude Code 设置文件");
    return {};
  }
  std::string edited = **text;
  for (const auto& variable : ours) {
    auto current = settings_env_value(edited, variable.name);
    if (!current) return fail(current.error());
    const EarlierSetting* earlier = nullptr;
    for (const auto& entry : backup.earlier)
      if (entry.name == variable.name) earlier = &entry;
    if (*current != json_string_text(variable.value)) {
      if (*current != (earlier ? earlier->settings_json : std::nullopt))
        restored.kept.push_back("Claude Code " + variable.name);
      continue;
    }
    const auto value = earlier ? earlier->settings_json : std::nullopt;
    // The env object may go only if the takeover added it. With three variables of ours in it,
    // removing the first two leaves env in place and removing the third takes it away; a key the
    // user added there keeps it.
    auto next = value ? edit_settings_env(edited, variable.name, *value)
                      : edit_settings_env(edited, variable.name, std::nullopt, backup.settings_env_added);
    if (!next) return fail(next.error());
    edited = std::move(*next);
  }
  std::error_code ec;
  if (!backup.settings_existed && edited == kNewSettingsText) {
    fs::remove(file, ec);
    if (ec) return fail("删除 Claude Code 设置文件失败: " + ec.message());
    if (backup.settings_folder_made && fs::is_empty(file.parent_path(), ec)) fs::remove(file.parent_path(), ec);
    return {};
  }
  // Nothing of ours was found, so the file is not rewritten.
  if (edited == **text) return {};
  return write_settings(file, edited);
}

Status restore_session(platform::SessionEnvironment& session, const TerminalProxyBackup& backup,
                       const std::vector<ProxyVariable>& ours, Restored& restored) {
  for (const auto& variable : ours) {
    auto current = session.read(variable.name);
    if (!current) return fail("读取会话环境变量失败: " + current.error());
    std::optional<platform::SessionValue> earlier;
    for (const auto& entry : backup.earlier)
      if (entry.name == variable.name) earlier = entry.session;
    // Our value is recognised by its text, whatever its kind. A missing variable or another text
    // is left alone, and it is named as kept unless it equals the earlier value.
    if (!*current || (*current)->text != variable.value) {
      if (*current != earlier) restored.kept.push_back("终端 " + variable.name);
      continue;
    }
    auto done = earlier ? session.put_back(variable.name, *earlier) : session.remove(variable.name);
    if (!done) return fail("还原会话环境变量 " + variable.name + " 失败: " + done.error());
  }
  return session.announce();
}

// A fresh read: none of our values is left where the user's earlier one was to come back.
Status verify(const TerminalProxySeams& seams, const TerminalProxyBackup& backup,
              const std::vector<ProxyVariable>& ours) {
  for (const auto& variable : ours) {
    if (backup.settings_changed && seams.claude_settings_file) {
      auto text = read_settings(*seams.claude_settings_file);
      if (!text) return fail(text.error());
      if (*text) {
        auto value = settings_env_value(**text, variable.name);
        const std::string ours_json = json_string_text(variable.value);
        // If the user's own value was the same as ours before the takeover, finding it now is the
        // right outcome and not a leftover.
        const bool earlier_was_ours = std::any_of(backup.earlier.begin(), backup.earlier.end(), [&](const auto& e) {
          return e.name == variable.name && e.settings_json == ours_json;
        });
        if (value && *value == ours_json && !earlier_was_ours)
          return fail("Claude Code 设置文件中仍是护盾的 " + variable.name);
      }
    }
    if (backup.session_changed && seams.session) {
      auto value = seams.session->read(variable.name);
      if (!value) return fail("读取会话环境变量失败: " + value.error());
      const bool earlier_was_ours = std::any_of(backup.earlier.begin(), backup.earlier.end(), [&](const auto& e) {
        return e.name == variable.name && e.session && e.session->text == variable.value;
      });
      if (*value && (*value)->text == variable.value && !earlier_was_ours)
        return fail("会话环境中仍是护盾的 " + variable.name);
    }
  }
  return {};
}

}  // namespace

// Without a home folder there is no settings file; the takeover and the restore then pass over
// that half.
std::optional<fs::path> claude_settings_file_in(const std::optional<fs::path>& home) {
  if (!home) return std::nullopt;
  return *home / ".claude" / "settings.json";
}

// The restore builds this list again to recognise our values, so it needs the port the takeover
// used; with another port our own proxy addresses would look like the user's changes. NO_PROXY
// keeps local addresses off the proxy.
std::vector<ProxyVariable> terminal_proxy_variables(std::uint16_t port) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  return {{"HTTPS_PROXY", proxy}, {"HTTP_PROXY", proxy}, {"NO_PROXY", "localhost,127.0.0.1,::1"}};
}

std::optional<TerminalProxyBackup> load_terminal_proxy_backup(const fs::path& runtime_dir) {
  return load_backup_file<TerminalProxyBackup>(backup_path(runtime_dir));
}

// An empty sentence means there was nothing to take over. On success the sentence may carry the
// note about a settings file that was left out.
Result<std::string> take_over_terminal_proxy(const TerminalProxySeams& seams, const fs::path& runtime_dir,
                                             std::uint16_t port) {
  if (auto allowed = ensure_not_safe_mode(); !allowed) return fail(allowed.error());
  if (!seams.session && !seams.claude_settings_file) return std::string();
  if (auto made = create_private_dir(runtime_dir); !made) return fail("创建运行时目录失败: " + made.error());
  const auto ours = terminal_proxy_variables(port);
  std::string note;
  // An earlier takeover's backup holds the user's own values; keep it.
  auto backup = load_terminal_proxy_backup(runtime_dir);
  if (!backup) {
    backup.emplace();
    auto read = read_earlier(seams, ours, *backup);
    if (!read) return fail(read.error());
    note = *read;
    // Saved before the first change, so an interruption from here on leaves the earlier values on
    // disk; if the save fails, nothing has been changed yet.
    if (auto saved = save_backup_file(backup_path(runtime_dir), *backup, "终端代理备份"); !saved)
      return fail(saved.error());
  }
  Status applied;
  if (backup->settings_changed && seams.claude_settings_file)
    applied = apply_settings(*seams.claude_settings_file, ours);
  // The session is not touched when the settings file failed; the undo below then finds nothing of
  // ours there.
  if (applied && backup->session_changed && seams.session) applied = apply_session(*seams.session, ours, *backup);
  if (!applied) {
    // The restore works from the backup file, so it also undoes a half-applied session. If it
    // fails as well, both sentences are joined and the backup stays.
    auto undone = restore_terminal_proxy(seams, runtime_dir, port);
    return fail(applied.error() + (undone ? "" : "；" + undone.error()));
  }
  std::string sentence = "终端与 Claude Code 已跟随护盾 (127.0.0.1:" + std::to_string(port) + ")";
  if (!note.empty()) sentence += "；" + note;
  return sentence;
}

// Answers an empty sentence when there is no backup. Any failure before the deletion leaves the
// backup in place, so the call can be repeated: values already put back equal the earlier ones and
// are passed over.
Result<std::string> restore_terminal_proxy(const TerminalProxySeams& seams, const fs::path& runtime_dir,
                                           std::uint16_t port) {
  if (auto allowed = ensure_not_safe_mode(); !allowed) return fail(allowed.error());
  const auto backup = load_terminal_proxy_backup(runtime_dir);
  if (!backup) return std::string();
  const auto ours = terminal_proxy_variables(port);
  Restored restored;
  if (backup->settings_changed && seams.claude_settings_file)
    if (auto done = restore_settings(*seams.claude_settings_file, *backup, ours, restored); !done)
      return fail(std::string(kKeptBackup) + done.error());
  if (backup->session_changed && seams.session)
    if (auto done = restore_session(*seams.session, *backup, ours, restored); !done)
      return fail(std::string(kKeptBackup) + done.error());
  if (auto checked = verify(seams, *backup, ours); !checked) return fail(std::string(kKeptBackup) + checked.error());
  std::error_code ignored;
  // Deleted last, and needed before the next takeover, which takes a backup it finds for the
  // user's own values and does not read them again.
  fs::remove(backup_path(runtime_dir), ignored);
  std::string sentence = "已还原终端与 Claude Code 的代理设置";
  if (!restored.kept.empty()) sentence += "（护盾运行期间你改过的 " + join(restored.kept, "、") + " 保留你的设置）";
  return sentence;
}

}  // namespace quillon
