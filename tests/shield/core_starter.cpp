// Plays the part of quillon for the orphan test: starts the proxy core found in the app data
// folder ($XDG_DATA_HOME/quillon/bin), says "started" and then waits to be killed.
#include <unistd.h>

#include <iostream>

#include "profile/store.h"
#include "shield/mihomo_process.h"

int main() {
  auto core = quillon::start_mihomo(quillon::runtime_dir() / "config.yaml");
  if (!core) {
    std::cout << "failed: " << core.error() << std::endl;
    return 1;
  }
  std::cout << "started" << std::endl;
  for (;;) ::pause();
}
