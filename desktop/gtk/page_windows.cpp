/*
 * Carries out the messages that arrive on the channel and sends back what happens to the windows.
 * on_message() picks the operation; windows are kept in windows_ by label, and on_destroy() is the
 * one place that takes an entry out, however the window came to be destroyed. Calls from the main
 * page travel the other way: the bridge's dispatch numbers each one, stores its reply in
 * pending_calls_ and sends it, and answer() later finds the reply by that number. All views share
 * one web context, made with the first view.
 */
#include "desktop/gtk/page_windows.h"

#include <utility>
#include <vector>

#include "desktop/gtk/navigation_policy.h"
#include "desktop/gtk/page_channel.h"
#include "desktop/gtk/page_fonts.h"
#include "desktop/gtk/page_scheme.h"
#include "desktop/gtk/selftest_log.h"

namespace quillon::desktop::gtk {
namespace {

constexpr char kLabelKey[] = "quillon-window-label";

// The string belongs to the window and goes with it, so copy it if it must last longer.
const char* label_of(GtkWidget* window) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(window), kLabelKey));
}

using ViewPolicy = PolicyVerdict (*)(PolicyRequest, std::string_view, bool);

PolicyRequest request_of(WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return PolicyRequest::navigation;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return PolicyRequest::new_window;
    default:
      return PolicyRequest::response;
  }
}

// Asks the view's policy about one decision of its view and carries out the verdict. Answers what
// a decide-policy handler answers: FALSE lets WebKit decide as it would.
gboolean decide_by(ViewPolicy policy, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  const PolicyRequest request = request_of(type);
  std::string uri;
  bool user_gesture = false;
  // A response decision is another WebKit type that carries no navigation action, so the cast
  // below would not fit it. The policy then gets an empty address and no gesture.
  if (request != PolicyRequest::response) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    uri = address ? address : "";
    user_gesture = webkit_navigation_action_is_user_gesture(action);
  }
  const PolicyVerdict verdict = policy(request, uri, user_gesture);
  if (verdict == PolicyVerdict::proceed) return FALSE;
  // Opening outside also falls through to the ignore: the view itself must not load an address
  // that was handed on.
  if (verdict == PolicyVerdict::open_outside) open_external_address(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_page_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  return decide_by(main_view_policy, decision, type);
}

gboolean on_outside_page_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
  return decide_by(outside_view_policy, decision, type);
}

}  // namespace

PageWindows::PageWindows(int channel_fd, std::function<void()> ended)
    : channel_(
          channel_fd, [this](const Json& message) { on_message(message); }, std::move(ended)) {
  // Until the main view exists every bridge request is refused: none comes from it.
  main_bridge_ = bridge_for(nullptr, &bridge_handlers_);
  // Numbers start at 1 and are not reused: the first call goes out as id 1, the next as id 2, and
  // answers may come back in any order. The reply is stored before the message is sent, so it is
  // in place for whatever answer follows.
  bridge_handlers_.dispatch = [this](std::string_view command, const Json& args, CommandReply reply) {
    const int64_t id = ++next_call_;
    pending_calls_.emplace(id, std::move(reply));
    channel_.send(page_message(page_op::kCall, {{"id", id}, {"command", command}, {"args", args}}));
  };
}

// Destroying a window runs on_destroy(), which erases its entry from windows_. The pointers are
// therefore copied out first; destroying inside the loop over the map would invalidate its
// iterator. The members are still alive here, so each close is still reported on the channel.
PageWindows::~PageWindows() {
  std::vector<GtkWidget*> open;
  for (const auto& [label, entry] : windows_) open.push_back(entry.window);
  for (GtkWidget* window : open) gtk_widget_destroy(window);
}

// An operation that is not listed is ignored, and so is a record that cannot be read. Operations
// on a label without a window do nothing to any window.
void PageWindows::on_message(const Json& message) {
  const std::string op = page_message_op(message);
  const std::string label = text_field(message, "label");
  if (op == page_op::kMainWindow) {
    // Stored only: the size and title are used when the main window is next built, and one already
    // open keeps its own.
    if (auto config = read_record<MainWindowConfig>(message)) main_ = std::move(*config);
  } else if (op == page_op::kPresent) {
    present(label);
  } else if (op == page_op::kHide) {
    if (GtkWidget* window = window_of(label)) gtk_widget_hide(window);
    selftest_note({{"event", "window_hidden"}, {"label", label}});
  } else if (op == page_op::kFocus) {
    // A widget has no GdkWindow until it is realized, so there may be nothing to focus yet.
    if (GtkWidget* window = window_of(label))
      if (GdkWindow* surface = gtk_widget_get_window(window)) gdk_window_focus(surface, GDK_CURRENT_TIME);
  } else if (op == page_op::kOpen) {
    if (auto request = read_record<WebWindowRequest>(message)) open(*request);
  } else if (op == page_op::kNavigate) {
    navigate(label, text_field(message, "url"));
  } else if (op == page_op::kClose) {
    // The entry is removed and the close reported by on_destroy(), which this call triggers.
    if (GtkWidget* window = window_of(label)) gtk_widget_destroy(window);
  } else if (op == page_op::kAnswer) {
    answer(message);
  }
}

// The main window is built on demand, the first time and again after it was destroyed. Any other
// label must already have been opened, or nothing happens. A window that was hidden or minimised
// is brought back with its view as it was.
void PageWindows::present(const std::string& label) {
  if (label == main_.label && !windows_.contains(label)) build_main_window();
  GtkWidget* window = window_of(label);
  if (!window) return;
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
  selftest_note({{"event", "window_presented"}, {"label", label}});
}

void PageWindows::open(const WebWindowRequest& request) {
  // A label already in use is brought forward as it is; the address, title and size of the new
  // request are not applied.
  if (windows_.contains(request.label)) return present(request.label);
  platform::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitWebView* view = new_view(content.get());
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_outside_page_policy), nullptr);
  GtkWidget* window = new_window(request.label, request.title, request.width, request.height, view);
  webkit_web_view_load_uri(view, request.url.c_str());
  gtk_widget_show_all(window);
  selftest_note({{"event", "window_opened"}, {"label", request.label}, {"url", request.url}, {"title", request.title}});
}

void PageWindows::navigate(const std::string& label, const std::string& url) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  webkit_web_view_load_uri(it->second.view, url.c_str());
  selftest_note({{"event", "window_navigated"}, {"label", label}, {"url", url}});
}

// An id that is missing, not an integer or not pending is dropped. Because the entry is erased
// before the reply runs, a second answer with the same id finds nothing and each reply runs at
// most once.
void PageWindows::answer(const Json& message) {
  const auto id = message.find("id");
  const auto pending =
      id != message.end() && id->is_number_integer() ? pending_calls_.find(id->get<int64_t>()) : pending_calls_.end();
  if (pending == pending_calls_.end()) return;
  CommandReply reply = std::move(pending->second);
  pending_calls_.erase(pending);
  const auto outcome = message.find("outcome");
  auto settled = outcome != message.end() ? outcome_from_json(*outcome) : std::nullopt;
  // An unreadable outcome still settles the call, as a failure, so the page is not left waiting.
  reply(settled ? std::move(*settled)
                : CommandOutcome{
                      .kind = CommandOutcome::Kind::failed, .value = Json(), .text = "the answer could not be read"});
}

// The fonts, the bridge and the signal handlers are all set up before the load starts, so the
// page's first navigation and first bridge call already meet them.
void PageWindows::build_main_window() {
  platform::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitWebView* view = new_view(content.get());
  install_page_fonts(content.get());
  main_bridge_ = bridge_for(view, &bridge_handlers_);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_page_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                     // This signal comes at several stages of a load; only the last is reported.
                     // It comes for every load of this view, so a reload reports the page as
                     // loaded again.
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     selftest_note({{"event", "page_loaded"}, {"uri", webkit_web_view_get_uri(view)}});
                     static_cast<PageWindows*>(self)->channel_.send(page_message(page_op::kPageLoaded));
                   }),
                   this);
  // The minimum is requested on the view, and the window cannot be made smaller than its child
  // asks for.
  gtk_widget_set_size_request(GTK_WIDGET(view), main_.min_width, main_.min_height);
  GtkWidget* window = new_window(main_.label, main_.title, main_.width, main_.height, view);
  webkit_web_view_load_uri(view, std::string(kPageStartUri).c_str());
  gtk_widget_show_all(window);
}

WebKitWebView* PageWindows::new_view(WebKitUserContentManager* content) {
  if (!web_context_) {
    web_context_.reset(webkit_web_context_new_ephemeral());
    webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // main_bridge_ is looked up at each request, not captured by value, so replacing it when the
    // main window comes or goes takes effect without registering the scheme again.
    register_page_scheme(web_context_.get(), [this](WebKitURISchemeRequest* request) { main_bridge_(request); });
  }
  // The new view has a floating reference, which the container takes over in new_window(); from
  // then on the window owns the view.
  return WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", content, nullptr));
}

// GTK owns a toplevel window until it is destroyed, so windows_ holds plain pointers, valid until
// on_destroy() removes them.
GtkWidget* PageWindows::new_window(const std::string& label, const std::string& title, int width, int height,
                                   WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strdup(label.c_str()), g_free);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer) -> gboolean {
                     selftest_note({{"event", "window_mapped"}, {"label", label_of(window)}});
                     return FALSE;
                   }),
                   nullptr);
  windows_.insert_or_assign(label, WindowEntry{window, view});
  return window;
}

GtkWidget* PageWindows::window_of(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

// The tray program decides what a close does: it hides the main window, or answers with a close.
gboolean PageWindows::on_delete(GtkWidget* window, GdkEvent*, gpointer self) {
  selftest_note({{"event", "close_requested"}, {"label", label_of(window)}});
  static_cast<PageWindows*>(self)->channel_.send(page_message(page_op::kCloseRequested, {{"label", label_of(window)}}));
  // TRUE stops GTK's default, which would destroy the window at once.
  return TRUE;
}

// An entry is removed only if it still points at this window, so a repeated signal, or a label
// that now belongs to another window, changes nothing.
void PageWindows::on_destroy(GtkWidget* window, gpointer self) {
  auto* windows = static_cast<PageWindows*>(self);
  // Copied, since the text is needed for the comparison and the report below.
  const std::string label = label_of(window);
  const auto it = windows->windows_.find(label);
  if (it == windows->windows_.end() || it->second.window != window) return;
  windows->windows_.erase(it);
  // The view is going away with its window, so the bridge returns to refusing requests until the
  // main window is built again.
  if (label == windows->main_.label) windows->main_bridge_ = bridge_for(nullptr, &windows->bridge_handlers_);
  selftest_note({{"event", "window_closed"}, {"label", label}});
  windows->channel_.send(page_message(page_op::kClosed, {{"label", label}}));
}

}  // namespace quillon::desktop::gtk
