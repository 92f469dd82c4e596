#pragma once
// SHA-256 of a byte stream, fed in pieces; the digest as 64 lowercase hexadecimal digits.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // Ends the stream; the object is not fed again afterwards.
  std::string hex_digest();

 private:
  void compress(const std::uint8_t* block);
  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t total_bytes_ = 0;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace quillon
