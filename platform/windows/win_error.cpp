#include "platform/windows/win_error.h"

#include "platform/windows/unicode.h"
#include "platform/windows/win_handle.h"

namespace quillon::platform {

std::string system_error_text(DWORD code) {
  LocalMemory<wchar_t> buffer;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.out()), 0, nullptr);
  std::wstring_view text(buffer ? buffer.get() : L"", length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.remove_suffix(1);
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

std::string last_error_text() { return system_error_text(::GetLastError()); }

}  // namespace quillon::platform
