#include "platform/linux/desktop/bridge.h"

#include <gio/gio.h>

#include <string>

#include "platform/linux/desktop/bridge_call.h"
#include "platform/linux/desktop/gobject_ptr.h"
#include "platform/linux/desktop/main_thread.h"
#include "platform/linux/desktop/navigation_policy.h"
#include "platform/linux/desktop/selftest_log.h"

namespace quillon::platform::gtk {
namespace {

constexpr char kHandlerName[] = "quillon";
constexpr char kBridgeScript[] = "/io/quillon/Shield/bridge.js";

struct BridgeSite {
  WebKitWebView* view;
  const BridgeHandlers* handlers;
};

// One pending call of the page; answered exactly once, on the event-loop thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer_json(const Json& value) {
    GObjectPtr<JSCValue> text(jsc_value_new_string(context_, to_compact_json(value).c_str()));
    webkit_script_message_reply_return_value(reply_, text.get());
  }
  void answer_error(const std::string& text) { webkit_script_message_reply_return_error_message(reply_, text.c_str()); }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

void settle(const std::shared_ptr<PendingReply>& pending, const CommandOutcome& outcome) {
  if (outcome.kind == CommandOutcome::Kind::ok)
    pending->answer_json(outcome.value);
  else
    pending->answer_error(outcome.text);
}

void handle_invoke(const BridgeSite& site, const BridgeInvoke& call, const std::shared_ptr<PendingReply>& pending) {
  selftest_note({{"event", "bridge_called"}, {"command", call.command}});
  // The reply may come on any thread, so the outcome is handed to the event loop before the
  // request is touched. The command is copied because the parsed call ends with on_request.
  site.handlers->dispatch(call.command, call.args, [pending, command = call.command](CommandOutcome outcome) {
    run_on_main_thread([pending, command, outcome = std::move(outcome)] {
      Json event = selftest_outcome(outcome);
      event["event"] = "bridge";
      event["command"] = command;
      // Noted before settling, so the log entry is made before the page can react to the answer.
      selftest_note(std::move(event));
      settle(pending, outcome);
    });
  });
}

void handle_open(const BridgeOpen& call, const std::shared_ptr<PendingReply>& pending) {
  open_external_address(call.url, [pending](Status opened) {
    if (opened)
      pending->answer_json(nullptr);
    else
      pending->answer_error(opened.error());
  });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  const auto* site = static_cast<const BridgeSite*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const char* shown = webkit_web_view_get_uri(site->view);
  std::optional<std::string> text;
  if (jsc_value_is_string(value)) text = GCharPtr(jsc_value_to_string(value)).get();
  auto call = read_bridge_call(shown ? shown : "", text);
  if (!call) {
    pending->answer_error(call.error());
    return TRUE;
  }
  if (const auto* invoke = std::get_if<BridgeInvoke>(&*call))
    handle_invoke(*site, *invoke, pending);
  else
    handle_open(std::get<BridgeOpen>(*call), pending);
  return TRUE;
}

std::string bridge_script_source() {
  GBytesPtr bytes(g_resources_lookup_data(kBridgeScript, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

}  // namespace

void install_bridge(WebKitWebView* view, WebKitUserContentManager* content, const BridgeHandlers* handlers) {
  const std::string source = bridge_script_source();
  const char* allowed[] = {"quillon://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* site = new BridgeSite{view, handlers};
  g_signal_connect_data(
      content, "script-message-with-reply-received::quillon", G_CALLBACK(on_message), site,
      [](gpointer data, GClosure*) { delete static_cast<BridgeSite*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
}

void open_external_address(std::string_view url, std::function<void(Status)> done) {
  const std::string address(url);
  if (!is_outside_address(address)) {
    if (done) done(fail("only http, https, mailto and tel addresses are opened outside the window"));
    return;
  }
  auto* waiting = new std::function<void(Status)>(std::move(done));
  g_app_info_launch_default_for_uri_async(
      address.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> done(static_cast<std::function<void(Status)>*>(data));
        GError* raw = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &raw);
        GErrorPtr error(raw);
        if (!*done) return;
        if (launched)
          (*done)({});
        else
          (*done)(fail(error ? error->message : "the default handler could not be started"));
      },
      waiting);
}

}  // namespace quillon::platform::gtk
