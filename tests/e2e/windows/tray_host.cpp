// Stands in for the notification area under Wine: a window of the taskbar's class takes the
// notify-icon calls that Wine's Shell_NotifyIconW hands to it as WM_COPYDATA, and appends each one
// to a record file as one JSON line: the call, its flags, tooltip, balloon and the icon it was
// given (its size and the mean colour of its opaque pixels). Usage: tray_host RECORD_FILE
// Once up it announces a new taskbar, so a program already running adds its icon again.
#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const wchar_t* g_record = nullptr;

// Wine's own layouts of the data it copies: a fixed head, then the icon's mask and colour bits.
// Wine 8 puts the icon's sizes after the GUID; later releases put them before the tooltip.
struct IconSizes {
  UINT width, height, planes, bpp;
};
struct HeadSizesLast {
  LONG window;
  UINT id, flags, callback_message;
  WCHAR tip[128];
  DWORD state, state_mask;
  WCHAR info[256];
  UINT timeout;
  WCHAR info_title[64];
  DWORD info_flags;
  GUID guid;
  IconSizes icon;
};
struct HeadSizesFirst {
  LONG window;
  UINT id, flags, callback_message;
  IconSizes icon;
  WCHAR tip[128];
  DWORD state, state_mask;
  WCHAR info[256];
  UINT timeout;
  WCHAR info_title[64];
  DWORD info_flags;
  GUID guid;
  IconSizes balloon_icon;
};

struct Call {
  UINT flags = 0;
  const WCHAR* tip = nullptr;
  const WCHAR* info = nullptr;
  const WCHAR* info_title = nullptr;
  IconSizes icon{};
  const std::uint8_t* bits = nullptr;  // mask, then colour
  size_t bits_size = 0;
};

size_t bits_size(const IconSizes& icon, bool colour) {
  const size_t pixels = static_cast<size_t>(icon.width) * icon.height;
  const size_t bits = colour ? pixels * icon.planes * icon.bpp : pixels;
  return (bits + 15) / 16 * 2;
}

template <typename Head>
bool read_as(const std::uint8_t* data, size_t size, Call& call) {
  if (size < sizeof(Head)) return false;
  Head head;
  std::memcpy(&head, data, sizeof(head));
  size_t icon_bits = 0;
  if (head.flags & NIF_ICON) icon_bits = bits_size(head.icon, false) + bits_size(head.icon, true);
  if (sizeof(Head) + icon_bits != size) return false;
  const auto* fields = reinterpret_cast<const Head*>(data);
  call.flags = head.flags;
  call.tip = fields->tip;
  call.info = fields->info;
  call.info_title = fields->info_title;
  call.icon = head.icon;
  call.bits = data + sizeof(Head);
  call.bits_size = icon_bits;
  return true;
}

std::string utf8(const WCHAR* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length]) ++length;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The mean colour of the icon's visible pixels (32-bit colour bits, alpha in the top byte).
std::string icon_json(const Call& call) {
  if (!(call.flags & NIF_ICON) || call.icon.bpp != 32) return "null";
  const size_t mask = bits_size(call.icon, false);
  const std::uint8_t* colour = call.bits + mask;
  const size_t pixels = (call.bits_size - mask) / 4;
  double r = 0, g = 0, b = 0, weight = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* pixel = colour + i * 4;
    const double alpha = pixel[3] / 255.0;
    b += pixel[0];
    g += pixel[1];
    r += pixel[2];
    weight += alpha;
  }
  if (weight == 0) {  // no alpha kept: the plain mean of every pixel
    r = g = b = 0;
    for (size_t i = 0; i < pixels; ++i) {
      b += colour[i * 4];
      g += colour[i * 4 + 1];
      r += colour[i * 4 + 2];
    }
    weight = static_cast<double>(pixels);
  }
  if (weight == 0) return "null";
  char text[160];
  std::snprintf(text, sizeof(text), "{\"width\":%u,\"height\":%u,\"colour\":[%.0f,%.0f,%.0f]}", call.icon.width,
                call.icon.height, r / weight, g / weight, b / weight);
  return text;
}

void append(const std::string& line) {
  HANDLE file = ::CreateFileW(g_record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const std::string text = line + "\n";
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

const char* call_name(ULONG_PTR message) {
  switch (message) {
    case NIM_ADD:
      return "add";
    case NIM_MODIFY:
      return "modify";
    case NIM_DELETE:
      return "delete";
    default:
      return "other";
  }
}

void record(const COPYDATASTRUCT& copied) {
  const auto* data = static_cast<const std::uint8_t*>(copied.lpData);
  Call call;
  if (!read_as<HeadSizesLast>(data, copied.cbData, call) && !read_as<HeadSizesFirst>(data, copied.cbData, call)) {
    append("{\"call\":\"" + std::string(call_name(copied.dwData)) +
           "\",\"layout\":\"unknown\",\"size\":" + std::to_string(copied.cbData) + "}");
    return;
  }
  std::string line = "{\"call\":\"" + std::string(call_name(copied.dwData)) +
                     "\",\"flags\":" + std::to_string(call.flags) + ",\"icon\":" + icon_json(call);
  if (call.flags & NIF_TIP) line += ",\"tip\":" + quoted(utf8(call.tip, 128));
  if (call.flags & NIF_INFO)
    line += ",\"info_title\":" + quoted(utf8(call.info_title, 64)) + ",\"info\":" + quoted(utf8(call.info, 256));
  append(line + "}");
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    record(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    return TRUE;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  g_record = argv[1];
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"Shell_TrayWnd";
  if (!::RegisterClassExW(&window_class)) return 3;
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
  if (!window) return 4;
  append("{\"call\":\"ready\"}");
  ::PostMessageW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}
