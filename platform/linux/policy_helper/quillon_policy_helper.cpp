// quillon-policy-helper: the one thing quillon asks administrator rights for on Linux, run through
// pkexec. It writes or removes quillon's WebRTC policy file in one browser's managed-policy folder:
//   quillon-policy-helper write BROWSER
//   quillon-policy-helper remove BROWSER
// BROWSER is chrome, edge, brave or chromium. The folders and the file's content are fixed here;
// nothing else is read from the caller (pkexec gives it a clean environment). No link is followed
// on the way: every folder is opened relative to its parent with O_NOFOLLOW, missing ones are made
// 0755, and the file is written beside its place and renamed over it.
// Exit status: 0 done, 1 the system refused (its text on stderr), 2 wrong arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#ifndef QUILLON_POLICY_ROOT
#error "QUILLON_POLICY_ROOT names the folder the policy folders are under"
#endif

namespace {

constexpr std::string_view kFileName = "quillon_webrtc.json";
constexpr std::string_view kTempName = ".quillon_webrtc.json.new";
constexpr std::string_view kContent = "{\n  \"WebRtcIPHandlingPolicy\": \"disable_non_proxied_udp\"\n}\n";

struct Browser {
  std::string_view key;
  std::vector<std::string_view> folder;  // under the root
};

const Browser kBrowsers[] = {
    {"chrome", {"etc", "opt", "chrome", "policies", "managed"}},
    {"edge", {"etc", "opt", "edge", "policies", "managed"}},
    {"brave", {"etc", "brave", "policies", "managed"}},
    {"chromium", {"etc", "chromium", "policies", "managed"}},
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

int fail(std::string_view what, int error) {
  std::cerr << "quillon-policy-helper: " << what << ": " << std::strerror(error) << "\n";
  return 1;
}

Fd open_folder(int parent, const std::string& name) {
  return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens the browser's folder, creating missing parts when asked. errno tells why it failed.
Fd open_policy_folder(const Browser& browser, bool create) {
  Fd current(::open(QUILLON_POLICY_ROOT, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::string_view part : browser.folder) {
    if (!current.ok()) return current;
    const std::string name(part);
    Fd next = open_folder(current.get(), name);
    if (!next.ok() && errno == ENOENT && create) {
      if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return Fd(-1);
      next = open_folder(current.get(), name);
      if (next.ok() && ::fchmod(next.get(), 0755) != 0) return Fd(-1);
    }
    current = std::move(next);
  }
  return current;
}

int write_policy(const Browser& browser) {
  Fd folder = open_policy_folder(browser, true);
  if (!folder.ok()) return fail("cannot open the policy folder", errno);
  const std::string temp(kTempName);
  if (::unlinkat(folder.get(), temp.c_str(), 0) != 0 && errno != ENOENT)
    return fail("cannot clear the temporary file", errno);
  Fd file(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.ok()) return fail("cannot create the policy file", errno);
  int error = 0;
  for (size_t done = 0; done < kContent.size() && error == 0;) {
    const ssize_t wrote = ::write(file.get(), kContent.data() + done, kContent.size() - done);
    if (wrote < 0 && errno != EINTR) error = errno;
    if (wrote > 0) done += static_cast<size_t>(wrote);
  }
  if (error == 0 && ::fchmod(file.get(), 0644) != 0) error = errno;
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  if (error == 0 && ::renameat(folder.get(), temp.c_str(), folder.get(), std::string(kFileName).c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return fail("cannot write the policy file", error);
  }
  return 0;
}

int remove_policy(const Browser& browser) {
  Fd folder = open_policy_folder(browser, false);
  if (!folder.ok()) return errno == ENOENT ? 0 : fail("cannot open the policy folder", errno);
  if (::unlinkat(folder.get(), std::string(kFileName).c_str(), 0) != 0 && errno != ENOENT)
    return fail("cannot remove the policy file", errno);
  return 0;
}

int usage() {
  std::cerr << "usage: quillon-policy-helper write|remove chrome|edge|brave|chromium\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view action = argv[1];
  const std::string_view key = argv[2];
  for (const Browser& browser : kBrowsers) {
    if (browser.key != key) continue;
    if (action == "write") return write_policy(browser);
    if (action == "remove") return remove_policy(browser);
    return usage();
  }
  return usage();
}
