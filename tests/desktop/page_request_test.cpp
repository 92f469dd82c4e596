// The page server's request checks, each against a table: how a request head is read, which
// requests reach the page's files or its bridge, and which are refused.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "desktop/http_request.h"
#include "desktop/page_request.h"

namespace quillon::desktop {
namespace {

// The tables below spell this number out in their Host and Origin fields, so it cannot be changed
// here alone.
constexpr std::uint16_t kPort = 49152;
constexpr char kSecret[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The heads come without the blank line that ends them on the wire. Host, the secret and Origin
// may appear once only, in whatever letter case, since two values would leave open which one is
// checked; a field such as Accept may repeat. In the last row the 19 bytes before the filler push
// the head over kMaxHeadBytes. A head that is read here can still be refused later, as one without
// Host is.
TEST(HttpRequestHead, ReadsOnlyWellFormedHeads) {
  struct Case {
    std::string head;
    bool read;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1", true},
      {"GET / HTTP/1.0", true},
      {"POST /bridge HTTP/1.1\r\nContent-Type:application/json\r\nX-Other:  a b ", true},
      {"GET / HTTP/2", false},
      {"GET  / HTTP/1.1", false},
      {"GET / HTTP/1.1 extra", false},
      {"GET /a\x01 HTTP/1.1", false},
      {"G(T / HTTP/1.1", false},
      {"GET / HTTP/1.1\r\nNoColon", false},
      {"GET / HTTP/1.1\r\nBad Name: x", false},
      {"GET / HTTP/1.1\r\nX: a\x01", false},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nhost: evil.example", false},
      {"POST /bridge HTTP/1.1\r\nX-Quillon-Secret: a\r\nX-Quillon-Secret: b", false},
      {"GET / HTTP/1.1\r\nOrigin: a\r\nORIGIN: b", false},
      {"GET / HTTP/1.1\r\nAccept: a\r\nAccept: b", true},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_request_head(c.head).has_value(), c.read) << c.head;
}

// Fields are looked up by lower-case name, so "HOST" is found as "host", and "\t s \t" is kept as
// "s". The target keeps its query at this stage. An absent field gives an empty result, not an
// empty string.
TEST(HttpRequestHead, KeepsFieldNamesInLowerCaseAndValuesTrimmed) {
  const auto request = parse_request_head("POST /bridge?x=1 HTTP/1.1\r\nHOST: 127.0.0.1:5\r\nX-Quillon-Secret:\t s \t");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->target, "/bridge?x=1");
  EXPECT_EQ(request->header("host"), "127.0.0.1:5");
  EXPECT_EQ(request->header("x-quillon-secret"), "s");
  EXPECT_FALSE(request->header("origin"));
}

// No value means the request is refused. A missing Content-Length counts as 0, but one that is
// present and empty does not. The limit itself is allowed and one byte more is not; the 23-digit
// number would overflow 64 bits and must fail instead of wrapping round to a small length.
TEST(HttpRequestHead, BodyLengthIsBoundedAndPlain) {
  struct Case {
    std::string fields;
    std::optional<std::size_t> length;
  };
  // Each row starts with a line break because it is appended straight to the request line.
  const Case cases[] = {
      {"", 0},
      {"\r\nContent-Length: 0", 0},
      {"\r\nContent-Length: 42", 42},
      {"\r\nContent-Length: " + std::to_string(kMaxBodyBytes), kMaxBodyBytes},
      {"\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1), std::nullopt},
      {"\r\nContent-Length: -1", std::nullopt},
      {"\r\nContent-Length: 1x", std::nullopt},
      {"\r\nContent-Length: 99999999999999999999999", std::nullopt},
      {"\r\nContent-Length:", std::nullopt},
      {"\r\nTransfer-Encoding: chunked", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto request = parse_request_head("POST /bridge HTTP/1.1" + c.fields);
    // The head has to parse, so that a missing length can only come from declared_body_length.
    ASSERT_TRUE(request) << c.fields;
    const auto length = declared_body_length(*request);
    EXPECT_EQ(length.has_value(), c.length.has_value()) << c.fields;
    // Both are tested first, as reading an empty optional is undefined; a mismatch has already
    // been reported above.
    if (length && c.length) {
      EXPECT_EQ(*length, *c.length) << c.fields;
    }
  }
}

// An empty expected secret matches nothing, not even an empty one, so a secret that was never set
// does not open the bridge. The row with "ab" and a zero byte has the same length as "abc", so it
// fails on content, not on length.
TEST(LaunchSecret, MatchesOnlyTheWholeSecret) {
  struct Case {
    std::string given;
    std::string expected;
    bool match;
  };
  const Case cases[] = {
      {"abc", "abc", true},     {"abd", "abc", false}, {"ab", "abc", false},  {"abcd", "abc", false},
      {"", "abc", false},       {"", "", false},       {"ABC", "abc", false}, {std::string("ab\0", 3), "abc", false},
      {kSecret, kSecret, true},
  };
  for (const Case& c : cases) EXPECT_EQ(secrets_match(c.given, c.expected), c.match) << c.given << " / " << c.expected;
}

// An empty result is a refusal. Only "/" stands for index.html; "/assets/" names no file and is
// refused. Backslashes and the drive colon are refused because Windows would read them as parts of
// a path. A full URL and "*" are legal HTTP targets, but not paths of the page.
TEST(PageFiles, OnlyPlainPathsInsideThePage) {
  struct Case {
    std::string target;
    std::string file;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"/?k=1", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index.js", "/assets/index.js"},
      {"/assets/index.js?v=2#x", "/assets/index.js"},
      {"/../secret", ""},
      {"/assets/../../x", ""},
      {"/./index.html", ""},
      {"//index.html", ""},
      {"/assets/", ""},
      {"/%2e%2e/x", ""},
      {"/assets\\..\\x", ""},
      {"/C:/Windows/win.ini", ""},
      {"index.html", ""},
      {"http://127.0.0.1:1/index.html", ""},
      {"*", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(page_file_for(c.target), c.file) << c.target;
}

// The expected decision is written as text so that one table can hold all outcomes, and a failure
// shows it readably next to the name.
struct DecisionCase {
  std::string name;
  std::string head;
  // "asset:/path", "head:/path", "bridge" or "refuse:STATUS"
  std::string decision;
};

// Flattens the variant into the table's notation: a ServeAsset for /index.html with head_only set
// becomes "head:/index.html". Anything that is neither an asset nor a bridge call is taken to be a
// Refuse, so a new alternative needs its own branch or std::get throws.
std::string describe(const RequestDecision& decision) {
  if (const auto* asset = std::get_if<ServeAsset>(&decision))
    return (asset->head_only ? "head:" : "asset:") + asset->path;
  if (std::holds_alternative<CallBridge>(decision)) return "bridge";
  return "refuse:" + std::to_string(std::get<Refuse>(decision).status);
}

// Most rows change one thing in a request that would otherwise pass, so the status points to the
// check that stopped it. The OPTIONS row has no secret and still gets 405, not 403, so on the
// bridge the method is judged before the secret. The rows for 415 carry the right secret for the
// same reason: without it they would end at 403.
TEST(PageRequests, OnlyOurOwnPageReachesFilesAndBridge) {
  const std::string host = "\r\nHost: 127.0.0.1:49152";
  const std::string secret = std::string("\r\nX-Quillon-Secret: ") + kSecret;
  const std::string json = "\r\nContent-Type: application/json";
  // Already holds the Host field. A row that adds it again would fail in the parser, because Host
  // may not repeat.
  const std::string bridge = "POST /bridge HTTP/1.1" + host;
  const DecisionCase cases[] = {
      {"first load", "GET / HTTP/1.1" + host + "\r\nSec-Fetch-Site: none", "asset:/index.html"},
      {"script of the page", "GET /assets/index.js HTTP/1.1" + host + "\r\nOrigin: http://127.0.0.1:49152",
       "asset:/assets/index.js"},
      {"HEAD of a file", "HEAD /index.html HTTP/1.1" + host, "head:/index.html"},
      {"bridge call", bridge + secret + json + "\r\nOrigin: http://127.0.0.1:49152\r\nSec-Fetch-Site: same-origin",
       "bridge"},
      {"bridge call with charset", bridge + secret + "\r\nContent-Type: Application/JSON; charset=utf-8", "bridge"},
      {"no Host", "GET / HTTP/1.1", "refuse:403"},
      {"rebound name", "GET / HTTP/1.1\r\nHost: attacker.example:49152", "refuse:403"},
      {"localhost by name", "GET / HTTP/1.1\r\nHost: localhost:49152", "refuse:403"},
      {"other port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:49153", "refuse:403"},
      {"no port", "GET / HTTP/1.1\r\nHost: 127.0.0.1", "refuse:403"},
      {"foreign origin on a file", "GET / HTTP/1.1" + host + "\r\nOrigin: http://evil.example", "refuse:403"},
      {"null origin", bridge + secret + json + "\r\nOrigin: null", "refuse:403"},
      {"https origin of our address", bridge + secret + json + "\r\nOrigin: https://127.0.0.1:49152", "refuse:403"},
      {"cross-site fetch", "GET /index.html HTTP/1.1" + host + "\r\nSec-Fetch-Site: cross-site", "refuse:403"},
      {"same-site fetch", bridge + secret + json + "\r\nSec-Fetch-Site: same-site", "refuse:403"},
      {"bridge without secret", bridge + json, "refuse:403"},
      {"bridge with wrong secret", bridge + json + "\r\nX-Quillon-Secret: 0123", "refuse:403"},
      {"bridge with empty secret", bridge + json + "\r\nX-Quillon-Secret: ", "refuse:403"},
      {"bridge by GET", "GET /bridge HTTP/1.1" + host + secret, "refuse:405"},
      {"bridge as a form", bridge + secret + "\r\nContent-Type: text/plain", "refuse:415"},
      {"bridge without type", bridge + secret, "refuse:415"},
      {"path outside the page", "GET /../x HTTP/1.1" + host, "refuse:404"},
      {"page by POST", "POST /index.html HTTP/1.1" + host + secret + json, "refuse:405"},
      {"OPTIONS preflight", "OPTIONS /bridge HTTP/1.1" + host, "refuse:405"},
  };
  const PageOrigin origin{kPort, kSecret};
  for (const DecisionCase& c : cases) {
    const auto request = parse_request_head(c.head);
    // Every head must parse, so each refusal below comes from decide_request. A failure here ends
    // the whole test and leaves the later rows unrun.
    ASSERT_TRUE(request) << c.name << ": " << request.error();
    EXPECT_EQ(describe(decide_request(*request, origin)), c.decision) << c.name;
  }
}

}  // namespace
}  // namespace quillon::desktop
