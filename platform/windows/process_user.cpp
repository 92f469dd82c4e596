#include "platform/windows/process_user.h"

#include "platform/windows/win_handle.h"

namespace quillon::platform {
namespace {

std::vector<BYTE> token_user(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

}  // namespace

std::vector<BYTE> process_user(DWORD process_id) {
  const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  UniqueHandle token;
  if (!process || !::OpenProcessToken(process.get(), TOKEN_QUERY, token.out())) return {};
  return token_user(token.get());
}

std::vector<BYTE> own_user() {
  UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return {};
  return token_user(token.get());
}

PSID user_sid(const std::vector<BYTE>& user) { return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }

bool same_user(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  if (a.empty() || b.empty()) return false;
  return ::EqualSid(user_sid(a), user_sid(b)) != FALSE;
}

}  // namespace quillon::platform
