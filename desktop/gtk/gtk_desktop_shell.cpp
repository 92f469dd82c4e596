// The desktop shell on GTK 3 + WebKitGTK: GtkApplication gives the single instance and the loop.
#include "desktop/desktop_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <array>
#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "desktop/gtk/bridge.h"
#include "desktop/gtk/command_bus.h"
#include "desktop/gtk/display_loss.h"
#include "desktop/gtk/idle_memory.h"
#include "platform/linux/gobject_ptr.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/navigation_policy.h"
#include "desktop/gtk/page_fonts.h"
#include "desktop/gtk/page_scheme.h"
#include "desktop/gtk/page_scripts.h"
#include "desktop/gtk/selftest_log.h"
#include "desktop/gtk/tray.h"

extern "C" void quillon_desktop_assets_register_resource(void);
extern "C" void quillon_page_register_resource(void);

namespace quillon::desktop {
namespace {

using namespace gtk;

constexpr char kIconResource[] = "/io/quillon/Shield/quillon.png";
constexpr char kIconName[] = "quillon";
// The tray's pictures of the shield's states, placed beside the icon under their names.
constexpr std::array<const char*, 3> kTrayPictures = {"quillon-shield-on", "quillon-shield-off",
                                                      "quillon-shield-left-behind"};
constexpr char kTrayPictureResources[] = "/io/quillon/Shield/tray/";
constexpr char kLabelKey[] = "quillon-window-label";
// The tray waits until the page has loaded and has had this long for its start-up calls, or, should
// the page not load, for the longer time after the start.
constexpr guint kTrayAfterPageMs = 1000;
constexpr guint kTrayWaitForPageMs = 2000;
// A main window hidden this long lets go of its page: the web view, its web process and the
// network process end, and the next show builds the page anew. Long enough for a close followed
// by a quick reopen to find the page still there.
constexpr guint kReleasePageAfterHideMs = 3000;
// Once the page's objects are gone and its processes have ended, the memory they used is handed
// back to the system.
constexpr guint kReturnMemoryAfterReleaseMs = 1000;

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
  if (request != PolicyRequest::response) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    uri = address ? address : "";
    user_gesture = webkit_navigation_action_is_user_gesture(action);
  }
  const PolicyVerdict verdict = policy(request, uri, user_gesture);
  if (verdict == PolicyVerdict::proceed) return FALSE;
  if (verdict == PolicyVerdict::open_outside) open_external_address(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

class GtkDesktopShell final : public DesktopShell {
 public:
  GtkDesktopShell() {
    run_page_scripts_interpreted();
    quillon_desktop_assets_register_resource();
    quillon_page_register_resource();
  }
  ~GtkDesktopShell() override {
    if (app_) g_object_unref(app_);
  }

  Result<int> run(const DesktopConfig& config, DesktopHooks hooks) override {
    config_ = config;
    hooks_ = std::move(hooks);
    bridge_handlers_.dispatch = hooks_.dispatch;
    command_sink_ = hooks_.dispatch;
    g_set_prgname("quillon");
    g_set_application_name("quillon");

    app_ = gtk_application_new(config_.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_object_set(app_, "register-session", TRUE, nullptr);
    g_signal_connect(
        app_, "startup",
        G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<GtkDesktopShell*>(self)->on_startup(); }), this);
    g_signal_connect(
        app_, "activate",
        G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<GtkDesktopShell*>(self)->on_activate(); }), this);
    g_signal_connect(
        app_, "shutdown",
        G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<GtkDesktopShell*>(self)->on_shutdown(); }), this);

    char program[] = "quillon";
    char* argv[] = {program, nullptr};
    loop_running_ = true;
    const int status = g_application_run(G_APPLICATION(app_), 1, argv);
    loop_running_ = false;
    if (primary_) {
      hooks_.exited();
      selftest_note({{"event", "exited"}, {"code", exit_code_}});
    }
    close_all_windows();
    tray_.reset();
    if (build_error_) return fail(*build_error_);
    return primary_ ? exit_code_ : status;
  }

  Status build_tray(const TrayConfig& config) override {
    auto tray = gtk::build_tray(config, tray_icon(), {.menu = hooks_.tray_menu, .activated = hooks_.tray_activated});
    if (!tray) return fail(tray.error());
    tray_ = std::move(*tray);
    return {};
  }

  void update_tray(const TrayConfig& config) override {
    if (tray_) tray_->update(config);
  }

  void post(std::function<void()> work) override {
    run_on_main_thread([this, work = std::move(work)] {
      if (loop_running_) work();
    });
  }

  bool has_window(std::string_view label) override { return windows_.contains(label); }

  void present(std::string_view label) override {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    if (label == config_.main_window.label) {
      if (release_source_) g_source_remove(std::exchange(release_source_, 0));
      if (idle_memory_source_) g_source_remove(std::exchange(idle_memory_source_, 0));
      if (!it->second.view) it->second.view = build_main_view(it->second.window);
    }
    GtkWindow* window = GTK_WINDOW(it->second.window);
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
    selftest_note({{"event", "window_presented"}, {"label", label}});
  }

  void hide(std::string_view label) override {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    gtk_widget_hide(it->second.window);
    selftest_note({{"event", "window_hidden"}, {"label", label}});
    if (label == config_.main_window.label && it->second.view) {
      if (release_source_) g_source_remove(release_source_);
      release_source_ = g_timeout_add_full(G_PRIORITY_LOW, kReleasePageAfterHideMs, on_release_due, this, nullptr);
    }
  }

  void focus(std::string_view label) override {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    if (GdkWindow* surface = gtk_widget_get_window(it->second.window)) gdk_window_focus(surface, GDK_CURRENT_TIME);
  }

  Status open_web_window(const WebWindowRequest& request) override {
    if (windows_.contains(request.label)) return fail("a window labelled " + request.label + " already exists");
    platform::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    WebKitWebView* view = new_view(content.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_outside_page_policy), nullptr);
    GtkWidget* window = new_window(request.label, request.title, request.width, request.height, view);
    webkit_web_view_load_uri(view, request.url.c_str());
    gtk_widget_show_all(window);
    selftest_note(
        {{"event", "window_opened"}, {"label", request.label}, {"url", request.url}, {"title", request.title}});
    return {};
  }

  Status navigate(std::string_view label, std::string_view url) override {
    const auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.view) return fail("no window labelled " + std::string(label));
    const std::string address(url);
    webkit_web_view_load_uri(it->second.view, address.c_str());
    selftest_note({{"event", "window_navigated"}, {"label", label}, {"url", address}});
    return {};
  }

  void exit(int code) override {
    exit_code_ = code;
    if (app_) g_application_quit(G_APPLICATION(app_));
  }

 private:
  struct WindowEntry {
    GtkWidget* window;
    WebKitWebView* view;
  };

  void on_startup() {
    primary_ = true;
    set_window_icon();
    // The page's web process starts loading first; the rest of the set-up runs beside it.
    build_main_window();
    place_tray_icon();
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_)))
      export_command_object(bus, config_.application_id, &command_sink_);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, on_end_signal, this);
    on_display_loss(gdk_display_get_default(), [this] { hooks_.exit_requested(); });
    // The tray is built after the page's start, so that on a machine with few cores it takes the
    // processor neither from the page's web process nor from the answers to the page's first calls.
    setup_source_ = g_timeout_add_full(G_PRIORITY_LOW, kTrayWaitForPageMs, on_tray_due, this, nullptr);
    // The program lives in the tray: hiding every window must not end it.
    g_application_hold(G_APPLICATION(app_));
  }

  void on_main_page_loaded() {
    if (!setup_source_ || tray_setup_due_) return;
    tray_setup_due_ = true;
    g_source_remove(setup_source_);
    setup_source_ = g_timeout_add_full(G_PRIORITY_LOW, kTrayAfterPageMs, on_tray_due, this, nullptr);
  }

  static gboolean on_tray_due(gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    shell->setup_source_ = 0;
    if (auto ready = shell->hooks_.setup(); !ready) {
      shell->build_error_ = ready.error();
      g_application_quit(G_APPLICATION(shell->app_));
    }
    return G_SOURCE_REMOVE;
  }

  void on_activate() {
    if (!activated_) {
      activated_ = true;
      return;
    }
    selftest_note({{"event", "second_instance"}});
    hooks_.second_instance();
  }

  // The loop has stopped, whatever stopped it (tray, session end, signal).
  void on_shutdown() {
    if (setup_source_) g_source_remove(std::exchange(setup_source_, 0));
    if (release_source_) g_source_remove(std::exchange(release_source_, 0));
    if (idle_memory_source_) g_source_remove(std::exchange(idle_memory_source_, 0));
    if (!primary_) return;
    selftest_note({{"event", "exit_requested"}, {"cause", "shutdown"}});
    hooks_.exit_requested();
  }

  static gboolean on_end_signal(gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    selftest_note({{"event", "exit_requested"}, {"cause", "signal"}});
    shell->hooks_.exit_requested();
    g_application_quit(G_APPLICATION(shell->app_));
    return G_SOURCE_CONTINUE;
  }

  void build_main_window() {
    const MainWindowConfig& main = config_.main_window;
    WebKitWebView* view = new_main_view();
    GtkWidget* window = new_window(main.label, main.title, main.width, main.height, view);
    webkit_web_view_load_uri(view, std::string(kPageStartUri).c_str());
    gtk_widget_show_all(window);
  }

  WebKitWebView* new_main_view() {
    platform::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    WebKitWebView* view = new_view(content.get());
    install_page_fonts(content.get());
    // The page's scheme is registered once on each context, for the one main view it serves.
    const PageCallHandler bridge = bridge_for(view, &bridge_handlers_);
    if (!page_scheme_registered_) register_page_scheme(web_context_.get(), bridge);
    page_scheme_registered_ = true;
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_page_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       selftest_note({{"event", "page_loaded"}, {"uri", webkit_web_view_get_uri(view)}});
                       static_cast<GtkDesktopShell*>(self)->on_main_page_loaded();
                     }),
                     this);
    gtk_widget_set_size_request(GTK_WIDGET(view), config_.main_window.min_width, config_.main_window.min_height);
    return view;
  }

  // The page built anew in the main window, showing the state of now.
  WebKitWebView* build_main_view(GtkWidget* window) {
    WebKitWebView* view = new_main_view();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, std::string(kPageStartUri).c_str());
    gtk_widget_show(GTK_WIDGET(view));
    selftest_note({{"event", "page_rebuilt"}});
    return view;
  }

  static gboolean on_release_due(gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    shell->release_source_ = 0;
    if (shell->release_main_page())
      shell->idle_memory_source_ =
          g_timeout_add_full(G_PRIORITY_LOW, kReturnMemoryAfterReleaseMs, on_idle_memory_due, shell, nullptr);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_idle_memory_due(gpointer self) {
    static_cast<GtkDesktopShell*>(self)->idle_memory_source_ = 0;
    return_idle_memory();
    selftest_note({{"event", "idle_memory_returned"}});
    return G_SOURCE_REMOVE;
  }

  // Answers to the page's calls still in flight find their request stopped and are dropped.
  // Answers whether the page was let go of.
  bool release_main_page() {
    const auto it = windows_.find(config_.main_window.label);
    // The check-up window shares the page's context, and the page's scheme lives as long as the
    // context: while it is open the page stays.
    if (windows_.size() != 1 || it == windows_.end() || !it->second.view || gtk_widget_get_visible(it->second.window))
      return false;
    gtk_container_remove(GTK_CONTAINER(it->second.window), GTK_WIDGET(it->second.view));
    it->second.view = nullptr;
    web_context_.reset();
    page_scheme_registered_ = false;
    selftest_note({{"event", "page_released"}});
    return true;
  }

  WebKitWebView* new_view(WebKitUserContentManager* content) {
    if (!web_context_) {
      web_context_.reset(webkit_web_context_new_ephemeral());
      webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                                        content, nullptr));
  }

  GtkWidget* new_window(const std::string& label, const std::string& title, int width, int height,
                        WebKitWebView* view) {
    GtkWidget* window = gtk_application_window_new(app_);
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

  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    selftest_note({{"event", "close_requested"}, {"label", label_of(window)}});
    const bool proceed = shell->hooks_.close_requested(label_of(window));
    return proceed ? FALSE : TRUE;
  }

  static void on_destroy(GtkWidget* window, gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    const auto it = shell->windows_.find(std::string_view(label_of(window)));
    if (it != shell->windows_.end() && it->second.window == window) shell->windows_.erase(it);
    selftest_note({{"event", "window_closed"}, {"label", label_of(window)}});
  }

  static gboolean on_page_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    return decide_by(main_view_policy, decision, type);
  }

  static gboolean on_outside_page_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer) {
    return decide_by(outside_view_policy, decision, type);
  }

  void set_window_icon() {
    GError* raw = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_resource(kIconResource, &raw);
    platform::GErrorPtr error(raw);
    if (icon) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
      has_window_icon_ = true;
    } else if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) {
      gtk_window_set_default_icon_name(kIconName);
      has_window_icon_ = true;
    }
  }

  // The tray looks icons up by name, so the compiled-in icon is written to the user's private runtime
  // folder and that folder joins the icon theme. It joins here, before any window is drawn: joining
  // later, as AppIndicator does for a folder the theme lacks, makes GTK restyle and redraw every window.
  void place_tray_icon() {
    if (!has_window_icon_) return;
    platform::GBytesPtr bytes(g_resources_lookup_data(kIconResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes) return;
    const std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "quillon" / "icons";
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (!create_private_dir(dir) || !write_file_atomically(dir / "quillon.png", std::string_view(data, size))) return;
    for (const char* name : kTrayPictures) {
      platform::GBytesPtr picture(g_resources_lookup_data((std::string(kTrayPictureResources) + name + ".png").c_str(),
                                                          G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
      if (!picture) continue;
      const auto* bytes_of = static_cast<const char*>(g_bytes_get_data(picture.get(), &size));
      if (write_file_atomically(dir / (std::string(name) + ".png"), std::string_view(bytes_of, size)))
        tray_pictures_.emplace_back(name);
    }
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir.c_str());
    tray_icon_dir_ = dir.string();
  }

  // The compiled-in icon when it could be placed, else the installed one.
  TrayIcon tray_icon() const {
    if (!has_window_icon_) return {};
    if (!tray_icon_dir_.empty()) {
      return {kIconName, tray_icon_dir_, [this](std::string_view name) {
                return std::ranges::find(tray_pictures_, name) != tray_pictures_.end();
              }};
    }
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) return {kIconName, "", nullptr};
    return {};
  }

  void close_all_windows() {
    std::vector<GtkWidget*> open;
    for (const auto& [label, entry] : windows_) open.push_back(entry.window);
    for (GtkWidget* window : open) gtk_widget_destroy(window);
  }

  GtkApplication* app_ = nullptr;
  DesktopConfig config_;
  DesktopHooks hooks_;
  BridgeHandlers bridge_handlers_;
  CommandSink command_sink_;
  platform::GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, WindowEntry, std::less<>> windows_;
  std::unique_ptr<Tray> tray_;
  std::optional<std::string> build_error_;
  guint setup_source_ = 0;
  guint release_source_ = 0;
  guint idle_memory_source_ = 0;
  bool page_scheme_registered_ = false;
  bool tray_setup_due_ = false;
  int exit_code_ = 0;
  bool primary_ = false;
  bool activated_ = false;
  bool has_window_icon_ = false;
  std::string tray_icon_dir_;
  std::vector<std::string> tray_pictures_;
  bool loop_running_ = false;
};

}  // namespace

std::unique_ptr<DesktopShell> make_desktop_shell() { return std::make_unique<GtkDesktopShell>(); }

}  // namespace quillon::desktop
