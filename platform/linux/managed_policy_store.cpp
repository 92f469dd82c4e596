/*
 * Keeps one policy value in a JSON file for each browser, and turns to the policy helper when the
 * user lacks the rights. A write merges the value into whatever object the file already holds,
 * then swaps the new text in by rename. Only a permission error leads to the helper, which both
 * writing and removing reach through the same method, so they share one remembered refusal.
 * Reading goes straight to the file and never prompts.
 */
#include "platform/linux/managed_policy_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "platform/files.h"
#include "platform/linux/policy_helper_runner.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using Object = nlohmann::ordered_json;

constexpr const char* kValueName = "WebRtcIPHandlingPolicy";
// The one value the policy helper writes.
constexpr std::string_view kHelperValue = "disable_non_proxied_udp";

// The name appears in error texts and, in lower case, is the key passed to the helper: "Chrome"
// becomes "chrome". A new row therefore needs a matching key in the helper's own table.
struct BrowserFolder {
  const char* name;
  const char* folder;  // relative to the root
};

constexpr BrowserFolder kBrowserFolders[] = {
    {"Chrome", "etc/opt/chrome/policies/managed"},
    {"Edge", "etc/opt/edge/policies/managed"},
    {"Brave", "etc/brave/policies/managed"},
    {"Chromium", "etc/chromium/policies/managed"},
};

std::string system_text(int error) { return std::generic_category().message(error); }
bool is_access_denied(int error) { return error == EACCES || error == EPERM; }

// Creates each missing folder of `dir` in turn, readable by everyone (0755 whatever the umask).
// Answers the errno of the first failure.
std::optional<int> create_folders(const fs::path& dir) {
  fs::path current;
  for (const auto& part : dir) {
    // Iterating an absolute path yields "/" first, then each name, so current grows as "/",
    // "/etc", "/etc/opt" and so on.
    current /= part;
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (::mkdir(current.c_str(), 0755) != 0) return errno;
    ::chmod(current.c_str(), 0755);
  }
  return std::nullopt;
}

// Replaces the file through a temporary file in the same folder and a rename; the result is
// readable by everyone (0644). Answers the errno of the first failure.
std::optional<int> replace_file(const fs::path& file, const std::string& content) {
  // The temporary file must sit beside its target because rename cannot cross file systems.
  // mkstemp overwrites the six X characters in this string, which then holds the real name.
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  int error = 0;
  for (size_t done = 0; done < content.size() && error == 0;) {
    const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
    // An interrupted write leaves both error and done unchanged, so the loop tries again; a short
    // write advances done and the rest follows.
    if (wrote < 0 && errno != EINTR) error = errno;
    if (wrote > 0) done += static_cast<size_t>(wrote);
  }
  // mkstemp creates the file as 0600, which browsers running as another user could not read.
  if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
  // The data is flushed before the rename, so a crash does not leave the final name on a file
  // whose content never reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), file.c_str()) != 0) error = errno;
  // After a successful rename the temporary name no longer exists, so it is removed only on
  // failure. The error was saved earlier, so unlink cannot overwrite it.
  if (error != 0) ::unlink(temp.c_str());
  return error == 0 ? std::nullopt : std::optional(error);
}

// Our policy file as a JSON object; none when it is missing, unreadable or not an object.
std::optional<Object> read_object(const fs::path& file) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // fails the next test.
  Object parsed = Object::parse(*text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

// Invalid UTF-8 in a string is replaced on output; the default handler would throw.
std::string file_text(const Object& object) {
  return object.dump(2, ' ', false, Object::error_handler_t::replace) + "\n";
}

}  // namespace

ManagedPolicyStore::ManagedPolicyStore(std::filesystem::path root, std::optional<std::filesystem::path> helper)
    : root_(std::move(root)), helper_(std::move(helper)) {}

std::vector<PolicyBrowser> ManagedPolicyStore::browsers() {
  std::vector<PolicyBrowser> out;
  for (const auto& browser : kBrowserFolders)
    out.push_back({browser.name, (root_ / browser.folder / kPolicyFileName).string()});
  return out;
}

std::optional<std::string> ManagedPolicyStore::read(const PolicyBrowser& browser) {
  const auto object = read_object(browser.target);
  if (!object) return std::nullopt;
  const auto value = object->find(kValueName);
  if (value == object->end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

PolicyWriteStatus ManagedPolicyStore::write(const PolicyBrowser& browser, std::string_view value) {
  auto written = write_directly(browser, value);
  // The helper takes no value and can write only its fixed one, so any other value keeps the
  // direct attempt's error.
  if (written || !written.error().access_denied || !helper_ || value != kHelperValue) return written;
  if (auto elevated = ask_helper("write", browser); !elevated)
    return std::unexpected(PolicyWriteError{elevated.error(), true});
  return {};
}

PolicyWriteStatus ManagedPolicyStore::write_directly(const PolicyBrowser& browser, std::string_view value) {
  const fs::path file = browser.target;
  if (auto error = create_folders(file.parent_path()))
    return std::unexpected(PolicyWriteError{"创建 " + browser.name + " WebRTC 策略项失败: " + system_text(*error),
                                            is_access_denied(*error)});
  // Other keys in the file survive the write; a missing or unparsable file starts as an empty
  // object.
  Object object = read_object(file).value_or(Object::object());
  object[kValueName] = std::string(value);
  if (auto error = replace_file(file, file_text(object)))
    return std::unexpected(PolicyWriteError{"写入 " + browser.name + " WebRTC 策略失败: " + system_text(*error),
                                            is_access_denied(*error)});
  return {};
}

// One pass over the browsers asks once: after a refusal or cancel the next browsers get the same
// answer instead of another password prompt.
Status ManagedPolicyStore::ask_helper(std::string_view action, const PolicyBrowser& browser) {
  const auto now = std::chrono::steady_clock::now();
  // The action is not compared, so a refused write also answers a removal. With a refusal at 0 s,
  // a call at 29 s gets the stored text and one at 30 s asks again.
  if (last_refusal_ && now - last_refusal_->at < kRefusalRemembered) return fail(last_refusal_->text);
  auto asked = run_policy_helper(*helper_, action, ascii_lower(browser.name));
  if (asked) {
    last_refusal_.reset();
    return {};
  }
  // The clock is read again because the prompt may have been open for minutes; the 30 seconds
  // count from the answer.
  last_refusal_ = Refusal{asked.error(), std::chrono::steady_clock::now()};
  return asked;
}

Status ManagedPolicyStore::remove(const PolicyBrowser& browser) {
  const fs::path file = browser.target;
  struct stat info {};
  // lstat looks at the entry itself, so a dangling link still counts as present. A missing file is
  // already the wanted result.
  if (::lstat(file.c_str(), &info) != 0) return errno == ENOENT ? Status{} : fail(system_text(errno));
  auto object = read_object(file);
  if (object) object->erase(kValueName);
  // The file holds nothing but our value: it goes, the folder stays.
  if (!object || object->empty()) {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return {};
    const int error = errno;
    if (is_access_denied(error) && helper_) return ask_helper("remove", browser);
    return fail(system_text(error));
  }
  if (auto error = replace_file(file, file_text(*object))) return fail(system_text(*error));
  return {};
}

ManagedPolicyStore& system_browser_policies() {
  static ManagedPolicyStore instance("/", std::filesystem::path(QUILLON_POLICY_HELPER_PATH));
  return instance;
}

}  // namespace quillon::platform
