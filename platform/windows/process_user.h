#pragma once
// The user a process runs as, read from its token (a TOKEN_USER record), for the checks that let
// only this user's programs in.

#include <windows.h>

#include <vector>

namespace quillon::platform {

// Empty when it cannot be read (another user's process without the rights, a process that has ended).
std::vector<BYTE> process_user(DWORD process_id);
std::vector<BYTE> own_user();

// The record's SID; `user` must not be empty.
PSID user_sid(const std::vector<BYTE>& user);

// False when either is empty.
bool same_user(const std::vector<BYTE>& a, const std::vector<BYTE>& b);

}  // namespace quillon::platform
