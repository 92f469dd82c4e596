/*
 * Feeds typed console text to a standard stream as UTF-8. When the stream has used up its text,
 * underflow calls fill, which reads UTF-16, holds back a split character, drops the carriage
 * return of each line end and converts the rest. The converted text backs the stream's get area,
 * so it is replaced only after all of it has been read.
 */
#include "platform/windows/console_input.h"

#include <windows.h>

#include <array>
#include <string>

#include "platform/windows/unicode.h"

namespace quillon::platform {
namespace {

constexpr wchar_t kEndOfInput = L'\x1a';  // Ctrl+Z

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

class ConsoleInputBuffer final : public std::streambuf {
 public:
  explicit ConsoleInputBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (ended_ || !fill()) return traits_type::eof();
    setg(text_.data(), text_.data(), text_.data() + text_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  // Reads until some UTF-8 text is ready, or the input ends.
  bool fill() {
    text_.clear();
    while (text_.empty()) {
      std::array<wchar_t, 1024> read{};
      DWORD count = 0;
      if (!::ReadConsoleW(console_, read.data(), static_cast<DWORD>(read.size()), &count, nullptr) || count == 0)
        return false;
      std::wstring wide = pending_ + std::wstring(read.data(), count);
      pending_.clear();
      if (wide.front() == kEndOfInput) {
        // Remembered, so that later calls also report the end instead of waiting for typing again.
        ended_ = true;
        return false;
      }
      // Half of a character read so far waits for its other half.
      if (is_high_surrogate(wide.back())) {
        // A read ending in D83D keeps it for the next one, where DE00 completes U+1F600; converted
        // alone, neither half is a character.
        pending_ = wide.back();
        wide.pop_back();
      }
      for (size_t at = wide.find(L"\r\n"); at != std::wstring::npos; at = wide.find(L"\r\n", at)) wide.erase(at, 1);
      text_ = narrow(wide);
    }
    return true;
  }

  HANDLE console_;
  std::wstring pending_;
  std::string text_;
  bool ended_ = false;
};

}  // namespace

std::streambuf* console_input_buffer() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or a file, which is what tells them from a console.
  if (input == INVALID_HANDLE_VALUE || !input || !::GetConsoleMode(input, &mode)) return nullptr;
  static ConsoleInputBuffer buffer(input);
  return &buffer;
}

}  // namespace quillon::platform
