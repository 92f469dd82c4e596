/*
 * Checks the Windows side of the platform layer: conversion between UTF-8 and UTF-16, the system's
 * name and the secure random source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/os.h"
#include "platform/secure_random.h"
#include "platform/windows/unicode.h"

namespace quillon::platform {
namespace {

TEST(WindowsUnicodeTest, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  // U+1F6E1 takes four UTF-8 bytes and a surrogate pair in 16-bit wchar_t. The last row passes its
  // length of 3, because a plain literal would end at the embedded NUL.
  const Case cases[] = {
      {"", L""},
      {"127.0.0.1:17890", L"127.0.0.1:17890"},
      {"静态 ISP 落地", L"静态 ISP 落地"},
      {"\xf0\x9f\x9b\xa1", L"\U0001F6E1"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widen(c.utf8), c.utf16);
    EXPECT_EQ(narrow(c.utf16), c.utf8);
  }
}

TEST(WindowsUnicodeTest, ReplacesWhatCannotBeConverted) {
  // The literal is split because "\xffb" would be read as one longer hex escape.
  EXPECT_EQ(widen("a\xff"
                  "b"),
            L"a\uFFFDb");
  // 0xD800 is half a surrogate pair with no partner; it becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(narrow(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(WindowsPlatformTest, NamesItself) { EXPECT_EQ(os_name(), "windows"); }

TEST(WindowsSecureRandomTest, FillsTheWholeBuffer) {
  std::array<std::uint8_t, 8192> first{};
  std::array<std::uint8_t, 8192> second{};
  ASSERT_TRUE(fill_secure_random(first));
  ASSERT_TRUE(fill_secure_random(second));
  EXPECT_NE(first, second);
  // Every byte value turns up in 8192 random bytes (a miss has odds near 1e-12).
  std::array<bool, 256> seen{};
  for (auto byte : first) seen[byte] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
  EXPECT_TRUE(fill_secure_random({}));
}

}  // namespace
}  // namespace quillon::platform
