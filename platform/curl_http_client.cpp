/*
 * Performs HTTP GETs and downloads through libcurl and picks URLs apart with its parser. Both
 * request functions share `configure`, which ties a stack-held Transfer to the easy handle.
 * http_get drives a multi handle itself so that it can stop while the response head is overdue;
 * http_download replaces the body callback and lets libcurl run the transfer in one blocking call.
 * Callbacks record their state in the Transfer or DownloadSink, from which the final result or
 * error text is made.
 */
#include "platform/http_client.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "base/text.h"
#include "platform/curl_library.h"

namespace quillon::platform {
namespace {

// Hands a libcurl handle back through the library's own release function.
template <auto release>
struct Release {
  // Has to point at the library before a non-null handle is released; each owner below is
  // therefore built with {&curl}.
  const CurlLibrary* curl = nullptr;
  template <typename Handle>
  void operator()(Handle* handle) const {
    (curl->*release)(handle);
  }
};
using Easy = std::unique_ptr<CURL, Release<&CurlLibrary::easy_cleanup>>;
using Multi = std::unique_ptr<CURLM, Release<&CurlLibrary::multi_cleanup>>;
using Url = std::unique_ptr<CURLU, Release<&CurlLibrary::url_cleanup>>;
using OwnedText = std::unique_ptr<char, Release<&CurlLibrary::free>>;

// What the callbacks collect during one transfer.
struct Transfer {
  const CurlLibrary* curl = nullptr;
  CURL* easy = nullptr;
  std::string body;
  bool head_received = false;
  // libcurl writes its detailed message here during the transfer, so the Transfer must stay in
  // place until that ends. Empty means no detail was given.
  char error[CURL_ERROR_SIZE] = {};
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  // Returning fewer bytes than were offered would make libcurl abort the transfer.
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// The head of the final response is complete at its blank line; 1xx heads are only interim.
size_t watch_head(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A new status line starts another head, so the flag falls back. After a 103 head followed by a
  // 200 head, only the blank line of the second one sets it.
  if (line.starts_with("HTTP/")) transfer->head_received = false;
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    transfer->curl->easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) transfer->head_received = true;
  }
  return size * count;
}

std::string error_text(const Transfer& transfer, CURLcode code) {
  // The buffer's message is specific to this transfer; the text for the code is the general
  // fallback.
  if (transfer.error[0] != '\0') return transfer.error;
  return transfer.curl->easy_strerror(code);
}

const char* environment_value(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value && *value ? value : nullptr;
}

// libcurl reads only the lowercase http_proxy (a guard against the CGI header HTTP_PROXY), while
// users commonly set the uppercase form. Outside a CGI request the uppercase form is honoured too.
std::optional<std::string> uppercase_http_proxy_for(const std::string& url) {
  if (!ascii_lower(url.substr(0, 7)).starts_with("http://")) return std::nullopt;
  // When the lowercase variable is set, libcurl reads it by itself and nothing needs to be passed
  // on.
  if (environment_value("http_proxy") || environment_value("REQUEST_METHOD")) return std::nullopt;
  if (const char* value = environment_value("HTTP_PROXY")) return std::string(value);
  return std::nullopt;
}

// libcurl copies string options, so the URL and proxy texts may go away after this call. The error
// buffer and callback data are kept as bare pointers, so `transfer` must neither move nor die
// before the request is over.
void configure(CURL* easy, Transfer& transfer, const HttpClient& client, const std::string& url) {
  const CurlLibrary& curl = *transfer.curl;
  curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process and
  // its other threads.
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as an ordinary 3xx response, leaving the caller to decide whether to
  // follow it.
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(easy, CURLOPT_USERAGENT, client.user_agent.c_str());
  curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(client.total_timeout.count()));
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, watch_head);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  // Hides a proxy's reply to CONNECT from watch_head, whose status line and blank line belong to
  // the tunnel and not to the response.
  curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (client.proxy) {
    curl.easy_setopt(easy, CURLOPT_PROXY, client.proxy->c_str());
    // The client's own proxy carries every request: no_proxy in the environment does not apply.
    curl.easy_setopt(easy, CURLOPT_NOPROXY, "");
  } else if (auto proxy = uppercase_http_proxy_for(url)) {
    curl.easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());  // no_proxy still applies
  }
}

// A set `failure` takes precedence in http_get, even over a response whose head has arrived;
// otherwise `code` is libcurl's own verdict.
struct Outcome {
  CURLcode code = CURLE_OK;
  std::optional<std::string> failure;  // a failure of the transfer loop itself
};

// Runs the transfer, ending it early when the head has not arrived within the head bound.
Outcome perform(CURLM* multi, Transfer& transfer, const HttpGetOptions& options) {
  const CurlLibrary& curl = *transfer.curl;
  using Clock = std::chrono::steady_clock;
  const auto head_deadline = options.head_timeout ? std::optional(Clock::now() + *options.head_timeout) : std::nullopt;
  while (true) {
    int running = 0;
    if (CURLMcode code = curl.multi_perform(multi, &running); code != CURLM_OK)
      return {CURLE_OK, curl.multi_strerror(code)};
    // Only one easy handle is attached, so the first finished message is this transfer's result.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl.multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) return {message->data.result, std::nullopt};
      return {CURLE_OK, std::string("transfer ended without a result")};
    }
    auto wait = std::chrono::milliseconds(1000);
    // Once the head is in, this bound no longer applies and only the client's total timeout limits
    // the body.
    if (head_deadline && !transfer.head_received) {
      const auto now = Clock::now();
      if (now >= *head_deadline)
        return {CURLE_OPERATION_TIMEDOUT, "Operation timed out after " + std::to_string(options.head_timeout->count()) +
                                              " milliseconds waiting for the response head"};
      // With a head bound of 3000 ms and 2400 ms gone, the wait is 600 ms instead of 1000.
      // Rounding up matters at the end: 0.4 ms left becomes 1 ms, where rounding down would poll
      // with 0 and spin.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*head_deadline - now));
    }
    if (CURLMcode code = curl.multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr); code != CURLM_OK)
      return {CURLE_OK, curl.multi_strerror(code)};
  }
}

// What the callbacks of one download share.
struct DownloadSink {
  const CurlLibrary* curl = nullptr;
  CURL* easy = nullptr;
  const HttpDownloadOptions* options = nullptr;
  std::ofstream file;
  // Counts only body bytes handed to the file, not those of redirects or error responses.
  std::uint64_t received = 0;
  // This flag and the next remember why the body callback refused data, since libcurl itself
  // reports just a write error.
  bool too_long = false;
  bool write_failed = false;
};

size_t write_body_to_file(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  long status = 0;
  sink->curl->easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  const size_t length = size * count;
  if (status < 200 || status >= 300) return length;  // a redirect's or an error's body is not kept
  // Tested before writing, so the file never exceeds the limit. With max_bytes 100 and 90
  // received, a chunk of 10 is accepted and one of 20 ends the transfer.
  if (sink->received + length > sink->options->max_bytes) {
    sink->too_long = true;
    return 0;
  }
  sink->file.write(data, static_cast<std::streamsize>(length));
  // The stream buffers, so a full disk may show only when the file is closed; http_download checks
  // again there.
  if (!sink->file) {
    sink->write_failed = true;
    return 0;
  }
  sink->received += length;
  return length;
}

int report_progress(void* user, curl_off_t expected, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<DownloadSink*>(user);
  // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which download_error
  // reports as "cancelled".
  if (sink->options->cancelled.stop_requested()) return 1;
  long status = 0;
  sink->curl->easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  // Progress is reported for 2xx responses only, and a total of 0 tells the receiver that the
  // length is unknown.
  if (sink->options->progress && status >= 200 && status < 300)
    sink->options->progress(sink->received, expected > 0 ? static_cast<std::uint64_t>(expected) : 0);
  return 0;
}

// Must run after `configure`, whose body callback it replaces. The header callback and error
// buffer still belong to the Transfer.
void configure_download(CURL* easy, DownloadSink& sink, const HttpDownloadOptions& options) {
  const CurlLibrary& curl = *sink.curl;
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body_to_file);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  // Progress calls are off by default in libcurl; without this, cancellation would go unnoticed.
  curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, report_progress);
  curl.easy_setopt(easy, CURLOPT_XFERINFODATA, &sink);
  // Less than one byte per second throughout stall_limit ends the transfer, so a slow but moving
  // download continues.
  curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
  // stall_limit counts seconds while this option takes milliseconds: 30 becomes 30000.
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.stall_limit.count() * 1000));
}

std::string download_error(const DownloadSink& sink, const Transfer& transfer, CURLcode code) {
  // The sink's own reasons come first, because libcurl's text for them would only speak of a
  // failed write.
  if (sink.too_long) return "the body is longer than " + std::to_string(sink.options->max_bytes) + " bytes";
  if (sink.write_failed) return "the body could not be written to " + sink.options->destination.string();
  if (code == CURLE_ABORTED_BY_CALLBACK) return "cancelled";
  return error_text(transfer, code);
}

// A URL handle of libcurl's parser holding `text`, or why it does not parse.
Result<Url> parsed_url(const CurlLibrary& curl, std::string_view text) {
  Url url(curl.url(), {&curl});
  if (!url) return fail("out of memory");
  // The parser needs a null-terminated string, which a string_view does not promise.
  const std::string copy(text);
  // Accepts schemes libcurl does not know, so that check_proxy_address can name an unsupported one
  // in its own message.
  if (CURLUcode code = curl.url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK)
    return fail(curl.url_strerror(code));
  return url;
}

}  // namespace

Status http_client_ready() {
  if (auto curl = curl_library(); !curl) return fail(curl.error());
  return {};
}

Status check_proxy_address(std::string_view proxy_url) {
  auto library = curl_library();
  if (!library) return fail(library.error());
  const CurlLibrary& curl = **library;
  auto url = parsed_url(curl, proxy_url);
  if (!url) return fail(url.error());
  char* raw = nullptr;
  if (curl.url_get(url->get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return fail("no scheme");
  // The temporary owner frees libcurl's text only after ascii_lower has made its copy.
  const std::string scheme = ascii_lower(OwnedText(raw, {&curl}).get());
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h")
    return fail("unsupported proxy scheme: " + scheme);
  if (CURLUcode code = curl.url_get(url->get(), CURLUPART_HOST, &raw, 0); code != CURLUE_OK)
    return fail(curl.url_strerror(code));
  OwnedText host(raw, {&curl});
  if (CURLUcode code = curl.url_get(url->get(), CURLUPART_PORT, &raw, 0); code != CURLUE_OK)
    return fail(curl.url_strerror(code));
  OwnedText port(raw, {&curl});
  if (std::string_view(host.get()).empty()) return fail("no host");
  return {};
}

Result<UrlPlace> url_place(std::string_view url_text) {
  auto library = curl_library();
  if (!library) return fail(library.error());
  const CurlLibrary& curl = **library;
  auto url = parsed_url(curl, url_text);
  if (!url) return fail(url.error());
  char* raw = nullptr;
  if (CURLUcode code = curl.url_get(url->get(), CURLUPART_SCHEME, &raw, 0); code != CURLUE_OK)
    return fail(curl.url_strerror(code));
  UrlPlace place;
  place.scheme = ascii_lower(OwnedText(raw, {&curl}).get());
  if (CURLUcode code = curl.url_get(url->get(), CURLUPART_HOST, &raw, 0); code != CURLUE_OK)
    return fail(curl.url_strerror(code));
  place.host = ascii_lower(OwnedText(raw, {&curl}).get());
  // An IPv6 host comes from the parser in brackets; "[::1]" is stored as "::1".
  if (place.host.starts_with('[') && place.host.ends_with(']'))
    place.host = place.host.substr(1, place.host.size() - 2);
  return place;
}

Result<HttpResponse> http_get(const HttpClient& client, const std::string& url, const HttpGetOptions& options) {
  auto library = curl_library();
  if (!library) return fail(library.error());
  const CurlLibrary& curl = **library;
  Easy easy(curl.easy_init(), {&curl});
  Multi multi(curl.multi_init(), {&curl});
  if (!easy || !multi) return fail("failed to initialise the HTTP library");

  Transfer transfer;
  transfer.curl = &curl;
  transfer.easy = easy.get();
  configure(easy.get(), transfer, client, url);
  if (CURLMcode code = curl.multi_add_handle(multi.get(), easy.get()); code != CURLM_OK)
    return fail(curl.multi_strerror(code));
  const Outcome outcome = perform(multi.get(), transfer, options);
  // The easy handle leaves the multi handle before either is cleaned up, and it can still be asked
  // for the status below.
  curl.multi_remove_handle(multi.get(), easy.get());

  if (outcome.failure) return fail(*outcome.failure);
  // A failure after the head still gives a response: a 200 whose body breaks off returns status
  // 200, an empty body and body_error, and the partial body is dropped.
  if (outcome.code != CURLE_OK && !transfer.head_received) return fail(error_text(transfer, outcome.code));
  HttpResponse response;
  curl.easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  if (outcome.code == CURLE_OK)
    response.body = std::move(transfer.body);
  else
    response.body_error = error_text(transfer, outcome.code);
  return response;
}

Result<HttpDownloadResponse> http_download(const HttpClient& client, const std::string& url,
                                           const HttpDownloadOptions& options) {
  auto library = curl_library();
  if (!library) return fail(library.error());
  const CurlLibrary& curl = **library;
  Easy easy(curl.easy_init(), {&curl});
  if (!easy) return fail("failed to initialise the HTTP library");
  DownloadSink sink;
  sink.curl = &curl;
  sink.easy = easy.get();
  sink.options = &options;
  // Empties an existing file before the request is sent, so after a failure or a redirect the
  // destination holds only what was written until then, possibly nothing.
  sink.file.open(options.destination, std::ios::binary | std::ios::trunc);
  if (!sink.file) return fail("cannot write " + options.destination.string());

  Transfer transfer;
  transfer.curl = &curl;
  transfer.easy = easy.get();
  configure(easy.get(), transfer, client, url);
  configure_download(easy.get(), sink, options);
  const CURLcode code = curl.easy_perform(easy.get());
  // Closing flushes the buffered rest and marks the stream as failed if that does not succeed. The
  // transfer's own error is reported first, then this one.
  sink.file.close();
  if (code != CURLE_OK) return fail(download_error(sink, transfer, code));
  if (!sink.file) return fail("the body could not be written to " + options.destination.string());

  HttpDownloadResponse response;
  response.received = sink.received;
  curl.easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  char* location = nullptr;
  // libcurl gives the redirect target as an absolute URL, or null when there is none. The text
  // belongs to the easy handle, so it is copied before that is released.
  if (response.status >= 300 && response.status < 400 &&
      curl.easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    response.location = std::string(location);
  return response;
}

}  // namespace quillon::platform
