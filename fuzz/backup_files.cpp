// The backup files in the runtime folder, read the way a start, stop or restore reads them:
// prev_sysproxy.json (hostnet/system_proxy.h) and prev_env_guard.json (hostnet/env_guard_records.h).
// The first input byte picks the file; the rest is its content. Whatever the file holds, loading
// answers a backup or none; a backup loaded and saved again loads to the same backup.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_expect.h"
#include "hostnet/env_guard_records.h"
#include "hostnet/system_proxy.h"
#include "platform/files.h"
#include "profile/backup_file.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// A private folder standing in for the runtime folder, removed when the run ends.
struct RuntimeFolder {
  fs::path path;
  RuntimeFolder() {
    std::string name = (fs::temp_directory_path() / "quillon-fuzz-XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    path = name;
  }
  ~RuntimeFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& runtime_folder() {
  static const RuntimeFolder folder;
  return folder.path;
}

template <class Record, class Load>
void check_backup(std::string_view content, const fs::path& file, Load load) {
  FUZZ_EXPECT(write_file_atomically(file, content).has_value());
  const std::optional<Record> loaded = load(runtime_folder());
  if (!loaded) return;
  FUZZ_EXPECT(save_backup_file(file, *loaded, "backup").has_value());
  FUZZ_EXPECT(load(runtime_folder()) == loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view content = fuzz::text_of(data + 1, size - 1);
  if (data[0] % 2 == 0)
    check_backup<SavedSystemProxy>(content, runtime_folder() / "prev_sysproxy.json", load_system_proxy_backup);
  else
    check_backup<EnvGuardBackup>(content, env_guard_backup_path(runtime_folder()), load_env_guard_backup);
  return 0;
}
