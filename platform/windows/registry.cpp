#include "platform/windows/registry.h"

#include <cstring>
#include <vector>

#include "platform/windows/unicode.h"

namespace quillon::platform {
namespace {

struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

std::optional<RawValue> read_raw(HKEY key, const wchar_t* name) {
  RawValue value;
  DWORD size = 0;
  LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
  // The value may grow between asking its size and reading it: ask again until it fits.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    value.bytes.resize(size);
    // `size` goes in as the room available and comes out as the bytes stored, or the bytes needed
    // on ERROR_MORE_DATA.
    status = ::RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
    if (status == ERROR_SUCCESS) {
      // The value may also have shrunk, so the buffer is cut to what was read.
      value.bytes.resize(size);
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

RegistryKey open_user_key(std::wstring_view path, REGSAM access) {
  RegistryKey opened;
  const std::wstring name(path);
  opened.status = ::RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, access, opened.key.out());
  // Leaves `key` empty after a failure, which is what callers test.
  if (opened.status != ERROR_SUCCESS) opened.key.release();
  return opened;
}

RegistryKey create_user_key(std::wstring_view path, REGSAM access) {
  RegistryKey opened;
  const std::wstring name(path);
  opened.status = ::RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                    nullptr, opened.key.out(), nullptr);
  if (opened.status != ERROR_SUCCESS) opened.key.release();
  return opened;
}

std::optional<std::uint32_t> read_dword(HKEY key, const wchar_t* name) {
  const auto value = read_raw(key, name);
  if (!value || value->bytes.size() != 4) return std::nullopt;
  const BYTE* b = value->bytes.data();
  // Bytes 01 02 00 00 give 0x0201 (513) here and 0x01020000 as big-endian. The top byte is made
  // unsigned before its shift, which could overflow an int.
  if (value->type == REG_DWORD) return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  if (value->type == REG_DWORD_BIG_ENDIAN)
    return b[3] | b[2] << 8 | b[1] << 16 | static_cast<std::uint32_t>(b[0]) << 24;
  return std::nullopt;
}

std::optional<std::string> read_text(HKEY key, const wchar_t* name) {
  const auto value = read_raw(key, name);
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ && value->type != REG_MULTI_SZ))
    return std::nullopt;
  // Whole UTF-16 units only: 7 bytes give 3 units. NULs between the strings of a REG_MULTI_SZ stay
  // in the text.
  std::wstring text(value->bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), value->bytes.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return narrow(text);
}

bool has_value(HKEY key, const wchar_t* name) {
  return ::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND;
}

std::optional<TypedText> read_typed_text(HKEY key, const wchar_t* name) {
  const auto value = read_raw(key, name);
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  std::wstring text(value->bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), value->bytes.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return TypedText{value->type, narrow(text)};
}

LSTATUS write_dword(HKEY key, const wchar_t* name, std::uint32_t value) {
  const DWORD data = value;
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

LSTATUS write_text(HKEY key, const wchar_t* name, std::string_view utf8) {
  return write_typed_text(key, name, utf8, REG_SZ);
}

LSTATUS write_typed_text(HKEY key, const wchar_t* name, std::string_view utf8, DWORD type) {
  const std::wstring text = widen(utf8);
  const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), size);
}

LSTATUS delete_value(HKEY key, const wchar_t* name) {
  const LSTATUS status = ::RegDeleteValueW(key, name);
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace quillon::platform
