#include "platform/archive_open.h"

namespace quillon::platform {

gzFile open_gzip_for_reading(const std::filesystem::path& archive) { return gzopen(archive.c_str(), "rb"); }

unzFile open_zip_for_reading(const std::filesystem::path& archive) { return unzOpen64(archive.c_str()); }

}  // namespace quillon::platform
