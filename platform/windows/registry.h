#pragma once
// Small typed access to the current user's registry values.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/win_handle.h"

namespace quillon::platform {

struct RegistryKey {
  UniqueHkey key;
  LSTATUS status = ERROR_SUCCESS;  // why `key` is empty
};

// Opens an existing key under HKEY_CURRENT_USER.
RegistryKey open_user_key(std::wstring_view path, REGSAM access);
// Opens the key, creating it and its missing parents first.
RegistryKey create_user_key(std::wstring_view path, REGSAM access);

// A REG_DWORD (or REG_DWORD_BIG_ENDIAN) value; none when missing or of another type.
std::optional<std::uint32_t> read_dword(HKEY key, const wchar_t* name);
// A REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value as UTF-8, trailing NULs removed; none when
// missing or of another type.
std::optional<std::string> read_text(HKEY key, const wchar_t* name);

// False only when the key holds no value of that name.
bool has_value(HKEY key, const wchar_t* name);

// A REG_SZ or REG_EXPAND_SZ value with its type, as read_text reads it.
struct TypedText {
  DWORD type = REG_SZ;
  std::string text;
};
std::optional<TypedText> read_typed_text(HKEY key, const wchar_t* name);

LSTATUS write_dword(HKEY key, const wchar_t* name, std::uint32_t value);
// A REG_SZ value: the UTF-8 text as UTF-16 with its terminating NUL.
LSTATUS write_text(HKEY key, const wchar_t* name, std::string_view utf8);
// Deletes the value; one that is not there counts as deleted.
LSTATUS delete_value(HKEY key, const wchar_t* name);

// The same as a value of the given type (REG_SZ or REG_EXPAND_SZ).
LSTATUS write_typed_text(HKEY key, const wchar_t* name, std::string_view utf8, DWORD type);

}  // namespace quillon::platform
