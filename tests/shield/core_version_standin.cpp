// A stand-in proxy core for installs on Windows: it prints a version line for -v, as the real one
// does, and refuses anything else (it is never started as a core).
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "-v") != 0) return 2;
  std::puts("Mihomo Meta v1.19.30 windows amd64 with go1.24.4");
  std::puts("Use tags: with_gvisor");
  return 0;
}
