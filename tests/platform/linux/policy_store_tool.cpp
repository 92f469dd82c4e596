// Runs the Linux policy store on one browser as whoever starts it, for tests that start it as a
// user without rights to the policy folders:
//   policy_store_tool ROOT HELPER write BROWSER VALUE    prints "ok" or "denied|text" / "failed|text"
//   policy_store_tool ROOT HELPER remove BROWSER         prints "ok" or "failed|text"
//   policy_store_tool ROOT HELPER write-all - VALUE      one line as for write per browser
#include <iostream>
#include <string>

#include "platform/linux/managed_policy_store.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  quillon::platform::ManagedPolicyStore store(argv[1], std::filesystem::path(argv[2]));
  const std::string action = argv[3];
  auto print_written = [](const quillon::platform::PolicyWriteStatus& written) {
    if (written)
      std::cout << "ok\n";
    else
      std::cout << (written.error().access_denied ? "denied|" : "failed|") << written.error().text << "\n";
  };
  if (action == "write-all" && argc == 6) {
    for (const auto& browser : store.browsers()) print_written(store.write(browser, argv[5]));
    return 0;
  }
  for (const auto& browser : store.browsers()) {
    if (browser.name != argv[4]) continue;
    if (action == "write" && argc == 6) {
      const auto written = store.write(browser, argv[5]);
      if (written)
        std::cout << "ok\n";
      else
        std::cout << (written.error().access_denied ? "denied|" : "failed|") << written.error().text << "\n";
      return 0;
    }
    if (action == "remove") {
      const auto removed = store.remove(browser);
      std::cout << (removed ? std::string("ok") : "failed|" + removed.error()) << "\n";
      return 0;
    }
  }
  return 2;
}
