#pragma once
// The rule lists both proxy-core configurations share: which AI and leak-check services must leave
// only through the static ISP, the QUIC they may not use, and the domestic services that go
// direct. Each is a block of rule lines, written where its placeholder stands.

#include <string_view>

namespace quillon::templates {

// QUIC (UDP 443) to the AI service and its Cloudflare front is refused, so browsers fall back to
// TCP through the proxy chain.
inline constexpr std::string_view kAiQuicRejectRules =
    R"yaml(  - AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-SUFFIX,claude.ai)),REJECT
  - AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-SUFFIX,anthropic.com)),REJECT
  - AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-SUFFIX,cloudflare.com)),REJECT)yaml";

// QUIC to the AI vendor's published address ranges, for clients that resolved the name themselves.
inline constexpr std::string_view kAiAddressQuicRejectRules =
    R"yaml(  - AND,((NETWORK,UDP),(DST-PORT,443),(IP-CIDR,160.79.104.0/23,no-resolve)),REJECT
  - AND,((NETWORK,UDP),(DST-PORT,443),(IP-CIDR,153.61.224.0/22,no-resolve)),REJECT
  - AND,((NETWORK,UDP),(DST-PORT,443),(IP-CIDR6,2607:6bc0::/48,no-resolve)),REJECT)yaml";

// The AI service and everything its pages and tools load.
inline constexpr std::string_view kAiShieldRules =
    R"yaml(  - DOMAIN-SUFFIX,claude.ai,AI-SHIELD
  - DOMAIN-SUFFIX,claude.com,AI-SHIELD
  - DOMAIN-SUFFIX,clau.de,AI-SHIELD
  - DOMAIN-SUFFIX,claudeusercontent.com,AI-SHIELD
  - DOMAIN-SUFFIX,anthropic.com,AI-SHIELD
  - DOMAIN-SUFFIX,accounts.google.com,AI-SHIELD
  - DOMAIN-SUFFIX,stripe.com,AI-SHIELD
  - DOMAIN-SUFFIX,stripe.network,AI-SHIELD
  - DOMAIN-SUFFIX,sentry.io,AI-SHIELD
  - DOMAIN-SUFFIX,statsig.com,AI-SHIELD
  - DOMAIN-SUFFIX,statsigapi.net,AI-SHIELD
  - DOMAIN-SUFFIX,featuregates.org,AI-SHIELD
  - DOMAIN-SUFFIX,segment.io,AI-SHIELD
  - DOMAIN-SUFFIX,segment.com,AI-SHIELD
  - DOMAIN-SUFFIX,intercom.io,AI-SHIELD
  - DOMAIN-SUFFIX,intercomcdn.com,AI-SHIELD
  - DOMAIN-SUFFIX,challenges.cloudflare.com,AI-SHIELD
  - DOMAIN-SUFFIX,cloudflare.com,AI-SHIELD
  - DOMAIN-SUFFIX,cloudflareinsights.com,AI-SHIELD)yaml";

// The AI vendor's published address ranges: a client that resolved the name itself and asks for
// the address gives the core nothing else to match (the sniffer recovers a name only when the
// request carries one). no-resolve: these rules never make the core look a name up.
inline constexpr std::string_view kAiAddressRules =
    R"yaml(  - IP-CIDR,160.79.104.0/23,AI-SHIELD,no-resolve
  - IP-CIDR,153.61.224.0/22,AI-SHIELD,no-resolve
  - IP-CIDR6,2607:6bc0::/48,AI-SHIELD,no-resolve)yaml";

// Recovers the name from a connection that arrived by address (HTTP Host, TLS SNI, QUIC), through
// the mixed port too: the section is global, not per listener.
inline constexpr std::string_view kSnifferSection =
    R"yaml(sniffer:
  enable: true
  force-dns-mapping: true
  parse-pure-ip: true
  sniff:
    HTTP:
      ports: [80, 8080-8880]
    TLS:
      ports: [443, 8443]
    QUIC:
      ports: [443])yaml";

// The leak-check and address-echo services, so they see exactly the AI service's path.
inline constexpr std::string_view kLeakCheckRules =
    R"yaml(  - DOMAIN-SUFFIX,ip.net.coffee,AI-SHIELD
  - DOMAIN-SUFFIX,ipify.org,AI-SHIELD
  - DOMAIN-SUFFIX,ifconfig.me,AI-SHIELD
  - DOMAIN-SUFFIX,icanhazip.com,AI-SHIELD
  - DOMAIN-SUFFIX,browserleaks.com,AI-SHIELD
  - DOMAIN-SUFFIX,ipleak.net,AI-SHIELD)yaml";

// Heads the rules that repeat the AI and leak-check names in any letter case.
inline constexpr std::string_view kAnyCaseComment =
    "  # 4b. The same names in any letter case (the core compares DOMAIN-SUFFIX with the name as written)";

// Domestic services that go direct in rule mode.
inline constexpr std::string_view kDomesticDirectRules =
    R"yaml(  - DOMAIN-SUFFIX,cn,DIRECT
  - DOMAIN-SUFFIX,qq.com,DIRECT
  - DOMAIN-SUFFIX,wechat.com,DIRECT
  - DOMAIN-SUFFIX,baidu.com,DIRECT
  - DOMAIN-SUFFIX,taobao.com,DIRECT
  - DOMAIN-SUFFIX,tmall.com,DIRECT
  - DOMAIN-SUFFIX,jd.com,DIRECT
  - DOMAIN-SUFFIX,aliyun.com,DIRECT
  - DOMAIN-SUFFIX,alicdn.com,DIRECT
  - DOMAIN-SUFFIX,bilibili.com,DIRECT
  - DOMAIN-SUFFIX,iqiyi.com,DIRECT
  - DOMAIN-SUFFIX,weibo.com,DIRECT
  - DOMAIN-SUFFIX,douyin.com,DIRECT
  - DOMAIN-SUFFIX,163.com,DIRECT
  - DOMAIN-SUFFIX,126.com,DIRECT
  - DOMAIN-SUFFIX,mi.com,DIRECT
  - DOMAIN-SUFFIX,huawei.com,DIRECT
  - DOMAIN-SUFFIX,apple.com,DIRECT
  - DOMAIN-SUFFIX,icloud.com,DIRECT
  - GEOIP,CN,DIRECT,no-resolve)yaml";

}  // namespace quillon::templates
