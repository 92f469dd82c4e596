// Renders per second of the proxy-core configuration for each template.
#include <benchmark/benchmark.h>

#include "shield/mihomo_config.h"

namespace {

using namespace quillon;

// Both profiles use this same landing, so the two benchmarks differ in their relay side and not in
// the landing.
IspLandingConfig landing() {
  IspLandingConfig l;
  l.enabled = true;
  l.protocol = ProxyProtocol::socks5;
  l.server = "198.51.100.20";
  l.port = 1080;
  l.username = "ispuser";
  l.password = "isppass";
  return l;
}

ServerProfile dedicated_profile() {
  ServerProfile p;
  p.relay_mode = RelayMode::dedicated_vps;
  p.label = "relay";
  p.server_ip = "203.0.113.7";
  p.provisioned_at = "2025-01-02T03:04:05+00:00";
  // Filled by position: the values must follow the order in which the fields are declared.
  p.reality = {8443,
               "d3b07384-d113-4ec6-a3b3-2f1c5e6a7b8c",
               "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA",
               "6ba85179e30d4fc2",
               "www.microsoft.com",
               "xtls-rprx-vision"};
  p.hysteria2 = {51820, "Hy2Pass0123456789abcdefghij", "www.microsoft.com",
                 "a2c78bf3c6982d13738f27382e6b5da761f1d1e621e05b19dff567226b5d42f4"};
  p.isp_landing = landing();
  return p;
}

ServerProfile local_profile() {
  ServerProfile p;
  p.relay_mode = RelayMode::local_vpn;
  // Also filled by position; the two empty braces leave the last fields at their empty values.
  p.local_vpn = LocalVpnConfig{LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", 7891, {}, {}};
  p.label = "local";
  p.server_ip = "127.0.0.1:7891";
  p.provisioned_at = "2025-01-02T03:04:05+00:00";
  p.isp_landing = landing();
  return p;
}

// The caller builds the profile before the loop, so its construction stays out of the timing.
void render(benchmark::State& state, const ServerProfile& profile) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = render_mihomo_config(profile, RoutingMode::rule, "S3cretS3cretS3cretS3cret");
    bytes += text.size();
    // Keeps the compiler from dropping a text that nothing else reads.
    benchmark::DoNotOptimize(text);
  }
  // One item per iteration makes items per second the number of renders per second; the byte rate
  // counts the text produced.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_RenderDedicatedRelay(benchmark::State& state) { render(state, dedicated_profile()); }
void BM_RenderLocalVpn(benchmark::State& state) { render(state, local_profile()); }

BENCHMARK(BM_RenderDedicatedRelay);
BENCHMARK(BM_RenderLocalVpn);

}  // namespace
