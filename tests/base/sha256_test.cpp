/*
 * Checks SHA-256 digests in lower-case hex, both for whole strings in one call and for input fed
 * in two pieces.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

struct DigestCase {
  std::string input;
  std::string digest;
};

// Published test vectors, and lengths around the padding's block boundary (55, 56, 64 bytes).
TEST(Sha256Test, DigestsMatchKnownValues) {
  // Padding adds one marker byte and an 8-byte length. With 55 bytes that makes 55 + 1 + 8 = 64,
  // exactly one block; 56 bytes need a second block, and 64 fill the first before any padding.
  const DigestCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const DigestCase& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << "length " << c.input.size();
}

TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  // The text is 88 bytes long, so each split leaves a remainder. Splitting at 13 makes the second
  // update complete the buffered block with 51 bytes and carry 24 over; 63, 64 and 65 fall around
  // the block's end.
  const std::string whole = "The quick brown fox jumps over the lazy dog, again and again, past one block of 64 bytes";
  for (std::size_t split : {std::size_t{1}, std::size_t{13}, std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
    Sha256 hash;
    hash.update(std::string_view(whole).substr(0, split));
    hash.update(std::string_view(whole).substr(split));
    EXPECT_EQ(hash.hex_digest(), sha256_hex(whole)) << "split at " << split;
  }
}

}  // namespace
}  // namespace quillon
