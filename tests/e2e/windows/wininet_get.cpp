// A Windows program's request as browsers and tools on Windows make it: WinINet with the system's
// own proxy setting (INTERNET_OPEN_TYPE_PRECONFIG, read from the user's Internet Settings), asking
// for the one URL of its command line by name. Prints the answer's body and exits 0, or prints
// the failing call's error code and exits 1.
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <string>

namespace {

int failed(const char* call) {
  std::printf("%s failed: %lu\n", call, ::GetLastError());
  return 1;
}

struct InternetHandle {
  HINTERNET handle;
  ~InternetHandle() {
    if (handle) ::InternetCloseHandle(handle);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const InternetHandle session{::InternetOpenW(L"quillon-test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)};
  if (!session.handle) return failed("InternetOpenW");
  DWORD timeout = 8000;
  for (const DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    ::InternetSetOptionW(session.handle, option, &timeout, sizeof timeout);
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
  const InternetHandle request{::InternetOpenUrlW(session.handle, argv[1], nullptr, 0, flags, 0)};
  if (!request.handle) return failed("InternetOpenUrlW");
  std::string body;
  char chunk[4096];
  DWORD got = 0;
  while (::InternetReadFile(request.handle, chunk, sizeof chunk, &got) && got > 0) body.append(chunk, got);
  std::fwrite(body.data(), 1, body.size(), stdout);
  return 0;
}
