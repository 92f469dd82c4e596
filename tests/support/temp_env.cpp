/*
 * Changes the process's surroundings in constructors and puts them back in destructors, so
 * overlapping scopes for the same setting must end in reverse order.
 */
#include "tests/support/temp_env.h"

#include <fstream>
#include <sstream>

#include "tests/support/platform_support.h"

namespace quillon::tests {
namespace fs = std::filesystem;

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
  std::error_code ec;
  // Adds the owner's rights back in case a test took them from the folder, which would block the
  // removal. The error code keeps the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(environment_variable(name_)) {
  set_environment_variable(name_, value);
}

ScopedEnv::~ScopedEnv() { set_environment_variable(name_, old_); }

ScopedLocalAppData::ScopedLocalAppData(const fs::path& folder) : old_(local_app_data_setting()) {
  set_local_app_data_setting(folder.string());
}

ScopedLocalAppData::~ScopedLocalAppData() { set_local_app_data_setting(old_); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
  // Creates missing parent folders first, as the stream would not; an existing file is replaced.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace quillon::tests
