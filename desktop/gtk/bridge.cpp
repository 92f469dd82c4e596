/*
 * Turns a request on the page's scheme into a command or an address to open, and writes the reply
 * back as an HTTP-like response. A request passes two gates: where it comes from, answered with an
 * HTTP error status, then what it says, answered with status 200 and an error in the JSON. After
 * that a shared PendingReply travels with the work, which may end long after on_request has
 * returned. Opening an address is also offered on its own, without a request.
 */
#include "desktop/gtk/bridge.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/gtk/bridge_request.h"
#include "platform/linux/gobject_ptr.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/navigation_policy.h"
#include "desktop/gtk/page_scripts.h"
#include "desktop/gtk/selftest_log.h"
#include "desktop/outside_address.h"

namespace quillon::desktop::gtk {
namespace {

// Far above any call the page makes; a larger body is refused unread.
constexpr gsize kMaxCallBytes = gsize{4} * 1024 * 1024;

// Both pointers are borrowed; the handler made by bridge_for carries a copy of them and so must
// not run after either has gone.
struct BridgeSite {
  WebKitWebView* view;
  const BridgeHandlers* handlers;
};

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, const std::string& body) {
  // g_bytes_new copies the body, so the caller's string may go as soon as this returns, even if
  // WebKit reads the stream later.
  platform::GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  platform::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  platform::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void refuse(WebKitURISchemeRequest* request, const BridgeRefusal& refusal) {
  finish(request, refusal.status, "text/plain; charset=utf-8", refusal.reason);
}

// One pending call of the page; answered exactly once, on the event-loop thread.
class PendingReply {
 public:
  // Takes its own reference, because the scheme's handler returns before the command or the launch
  // has finished.
  explicit PendingReply(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  void answer(const std::string& text) { finish(request_.get(), 200, "application/json", text); }

 private:
  platform::GObjectPtr<WebKitURISchemeRequest> request_;
};

void handle_invoke(const BridgeSite& site, const BridgeInvoke& call, const std::shared_ptr<PendingReply>& pending) {
  selftest_note({{"event", "bridge_called"}, {"command", call.command}});
  // The reply may arrive on another thread, while WebKit's objects belong to the event loop's, so
  // the outcome is moved over there before it is answered. The captured pointer keeps the request
  // alive on the way.
  site.handlers->dispatch(call.command, call.args, [pending](CommandOutcome outcome) {
    run_on_main_thread([pending, outcome = std::move(outcome)] { pending->answer(bridge_answer(outcome)); });
  });
}

void handle_open(const BridgeOpen& call, const std::shared_ptr<PendingReply>& pending) {
  // No change of thread is needed here: the outcome arrives on the event-loop thread, or at once,
  // inside this call, when the address is refused.
  open_external_address(call.url, [pending](const Status& opened) { pending->answer(bridge_answer(opened)); });
}

BridgeRequest describe(const BridgeSite& site, WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // The method and origin are views into the request's own strings, so the result may be used only
  // while the request lives. A missing method becomes an empty one and fails the POST test.
  return BridgeRequest{webkit_uri_scheme_request_get_web_view(request) == site.view, method ? method : "",
                       origin ? std::optional<std::string_view>(origin) : std::nullopt};
}

// The call's text, or none when the body is missing, unreadable or too large.
std::optional<std::string> read_call_text(WebKitURISchemeRequest* request) {
  platform::GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return std::nullopt;
  std::string text;
  char chunk[16 * 1024];
  // The size is tested before each read, so the text can pass the limit by at most one chunk. A
  // body of exactly 4194304 bytes takes 256 full chunks, then a read of 0 returns it; with one
  // byte more the 257th read makes 4194305 and the loop ends with none.
  while (text.size() <= kMaxCallBytes) {
    gsize read = 0;
    if (!g_input_stream_read_all(body.get(), chunk, sizeof chunk, &read, nullptr, nullptr)) return std::nullopt;
    if (read == 0) return text;
    text.append(chunk, read);
  }
  return std::nullopt;
}

void on_request(const BridgeSite& site, WebKitURISchemeRequest* request) {
  // Comes before the body is read, so a refused request costs no reading and never reaches the
  // handlers.
  if (const auto refusal = refuse_bridge_request(describe(site, request))) return refuse(request, *refusal);
  auto pending = std::make_shared<PendingReply>(request);
  // The address is taken from the view at this moment, not from the request; a view without one
  // gives an empty address.
  const char* shown = webkit_web_view_get_uri(site.view);
  auto call = read_page_bridge_call(shown ? shown : "", read_call_text(request));
  if (!call) return pending->answer(bridge_error(call.error()));
  if (const auto* invoke = std::get_if<BridgeInvoke>(&*call))
    handle_invoke(site, *invoke, pending);
  else
    handle_open(std::get<BridgeOpen>(*call), pending);
}

}  // namespace

PageCallHandler bridge_for(WebKitWebView* view, const BridgeHandlers* handlers) {
  return [site = BridgeSite{view, handlers}](WebKitURISchemeRequest* request) { on_request(site, request); };
}

void open_external_address(std::string_view url, std::function<void(Status)> done) {
  // A view need not end in a null byte, which the C call below needs.
  const std::string address(url);
  if (Status outside = check_outside_address(address); !outside) {
    if (done) done(outside);
    return;
  }
  // The C callback can carry only a plain pointer, so the function moves to the heap; the callback
  // takes it back into a unique_ptr, which frees it on each path, also when it is empty.
  auto* waiting = new std::function<void(Status)>(std::move(done));
  platform::GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  keep_page_script_settings_from(context.get());
  g_app_info_launch_default_for_uri_async(
      address.c_str(), context.get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> done(static_cast<std::function<void(Status)>*>(data));
        GError* raw = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &raw);
        platform::GErrorPtr error(raw);
        if (!*done) return;
        if (launched)
          (*done)({});
        else
          (*done)(fail(error ? error->message : "the default handler could not be started"));
      },
      waiting);
}

}  // namespace quillon::desktop::gtk
