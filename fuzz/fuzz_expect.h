#pragma once
// What the fuzz targets share: the input as text, and the check of a property. A broken
// property stops the run like a crash, so libFuzzer keeps the input that broke it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quillon::fuzz {

[[noreturn]] inline void property_broken(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
  std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quillon::fuzz

#define FUZZ_EXPECT(condition) \
  ((condition) ? (void)0 : ::quillon::fuzz::property_broken(#condition, __FILE__, __LINE__))
