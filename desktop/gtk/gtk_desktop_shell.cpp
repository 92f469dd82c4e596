// The desktop shell on GTK 3: GtkApplication gives the single instance and the loop. The windows
// on web views live in the page program (page_process.h); this process keeps the tray, the command
// bus and the runtime, and links no web engine.
#include "desktop/desktop_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "desktop/gtk/command_bus.h"
#include "desktop/gtk/display_loss.h"
#include "desktop/gtk/idle_memory.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/page_channel.h"
#include "desktop/gtk/page_process.h"
#include "desktop/gtk/program_icon.h"
#include "desktop/gtk/selftest_log.h"
#include "desktop/gtk/startup_notice.h"
#include "desktop/gtk/tray.h"
#include "desktop/gtk/tray_gl.h"
#include "platform/files.h"
#include "platform/linux/gobject_ptr.h"

extern "C" void quillon_desktop_assets_register_resource(void);

namespace quillon::desktop {
namespace {

using namespace gtk;

// The tray's pictures of the shield's states, placed beside the icon under their names.
constexpr std::array<const char*, 3> kTrayPictures = {"quillon-shield-on", "quillon-shield-off",
                                                      "quillon-shield-left-behind"};
constexpr char kTrayPictureResources[] = "/io/quillon/Shield/tray/";
// The tray waits until the page has loaded and has had this long for its start-up calls, or, should
// the page not load, for the longer time after the start.
constexpr guint kTrayAfterPageMs = 1000;
constexpr guint kTrayWaitForPageMs = 2000;
// A main window hidden this long, with no other window open, lets go of the page program: its
// windows, its web processes and its network process end, and the next show starts it anew. Long
// enough for a close followed by a quick reopen to find the page still there.
constexpr guint kReleasePageAfterHideMs = 3000;
// Once the page program has gone, the memory this process used for it is handed back.
constexpr guint kReturnMemoryAfterReleaseMs = 1000;

class GtkDesktopShell final : public DesktopShell {
 public:
  GtkDesktopShell() {
    keep_gl_closed();
    take_startup_notice();
    quillon_desktop_assets_register_resource();
  }
  ~GtkDesktopShell() override {
    if (app_) g_object_unref(app_);
  }

  Result<int> run(const DesktopConfig& config, DesktopHooks hooks) override {
    config_ = config;
    hooks_ = std::move(hooks);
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
    page_.reset();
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

  // The main window is there for the program's whole life; its page comes and goes.
  bool has_window(std::string_view label) override {
    return label == config_.main_window.label || web_windows_.contains(label);
  }

  void present(std::string_view label) override {
    if (label == config_.main_window.label) {
      cancel_release();
      if (auto started = start_page(); !started) {
        std::cerr << "quillon: " << started.error() << std::endl;
        return;
      }
      main_shown_ = true;
      if (!main_page_built_) {
        main_page_built_ = true;
        if (++main_pages_built_ > 1) selftest_note({{"event", "page_rebuilt"}});
      }
    } else if (!web_windows_.contains(label)) {
      return;
    }
    send_to_page(page_op::kPresent, label);
  }

  void hide(std::string_view label) override {
    if (!has_window(label)) return;
    send_to_page(page_op::kHide, label);
    if (label == config_.main_window.label) {
      main_shown_ = false;
      release_soon();
    }
  }

  void focus(std::string_view label) override {
    if (has_window(label)) send_to_page(page_op::kFocus, label);
  }

  Status open_web_window(const WebWindowRequest& request) override {
    if (has_window(request.label)) return fail("a window labelled " + request.label + " already exists");
    if (auto started = start_page(); !started) return started;
    cancel_release();
    Json message = request;
    page_->send(page_message(page_op::kOpen, std::move(message)));
    web_windows_.insert(request.label);
    return {};
  }

  Status navigate(std::string_view label, std::string_view url) override {
    if (!web_windows_.contains(label) || !page_) return fail("no window labelled " + std::string(label));
    page_->send(page_message(page_op::kNavigate, {{"label", label}, {"url", url}}));
    return {};
  }

  void exit(int code) override {
    exit_code_ = code;
    if (app_) g_application_quit(G_APPLICATION(app_));
  }

 private:
  void on_startup() {
    primary_ = true;
    has_window_icon_ = set_default_window_icon();
    // The page program starts loading first; the rest of the set-up runs beside it.
    present(config_.main_window.label);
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
    cancel_release();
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

  // --- the page program
  // A page program that has gone is replaced here: a gone one delivers nothing more, so this never
  // runs inside one of its handlers.
  Status start_page() {
    if (page_ && page_->running()) return {};
    auto started = start_page_process(
        {.message = [this](const Json& message) { on_page_message(message); }, .ended = [this] { on_page_ended(); }});
    if (!started) return fail(started.error());
    page_ = std::move(*started);
    ++page_generation_;
    main_page_built_ = false;
    Json config = config_.main_window;
    page_->send(page_message(page_op::kMainWindow, std::move(config)));
    return {};
  }

  void send_to_page(const char* op, std::string_view label) {
    if (page_) page_->send(page_message(op, {{"label", label}}));
  }

  void on_page_message(const Json& message) {
    const std::string op = page_message_op(message);
    if (op == page_op::kCall) {
      answer_page_call(message);
    } else if (op == page_op::kCloseRequested) {
      const std::string label = text_field(message, "label");
      if (hooks_.close_requested(label)) send_to_page(page_op::kClose, label);
    } else if (op == page_op::kClosed) {
      const std::string label = text_field(message, "label");
      web_windows_.erase(label);
      if (label == config_.main_window.label) main_shown_ = main_page_built_ = false;
      if (!main_shown_) release_soon();
    } else if (op == page_op::kPageLoaded) {
      on_main_page_loaded();
    }
  }

  // The answer goes to the page program that asked; one that has gone since drops it.
  void answer_page_call(const Json& message) {
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) return;
    const std::string command = text_field(message, "command");
    const auto args = message.find("args");
    const Json no_args = Json::object();
    hooks_.dispatch(
        command, args != message.end() ? *args : no_args,
        [this, generation = page_generation_, id = id->get<int64_t>(), command](CommandOutcome outcome) {
          run_on_main_thread(
              [this, generation, id, command, outcome = std::move(outcome)] {
                Json event = selftest_outcome(outcome);
                event["event"] = "bridge";
                event["command"] = command;
                selftest_note(std::move(event));
                if (!page_ || generation != page_generation_) return;
                page_->send(page_message(page_op::kAnswer, {{"id", id}, {"outcome", outcome_to_json(outcome)}}));
              },
              selftest_answer_delay(command));
        });
  }

  // The page program went on its own (a crash, a lost display): its windows have gone with it.
  void on_page_ended() {
    selftest_note({{"event", "page_ended"}});
    web_windows_.clear();
    main_shown_ = main_page_built_ = false;
    // The channel's handler may not end the channel itself.
    run_on_main_thread([this, generation = page_generation_] {
      if (generation == page_generation_) page_.reset();
    });
  }

  void release_soon() {
    if (!page_ || main_shown_ || !web_windows_.empty()) return;
    if (release_source_) g_source_remove(release_source_);
    release_source_ = g_timeout_add_full(G_PRIORITY_LOW, kReleasePageAfterHideMs, on_release_due, this, nullptr);
  }

  void cancel_release() {
    if (release_source_) g_source_remove(std::exchange(release_source_, 0));
    if (idle_memory_source_) g_source_remove(std::exchange(idle_memory_source_, 0));
  }

  // Answers to the page's calls still in flight find the program gone and are dropped.
  static gboolean on_release_due(gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    shell->release_source_ = 0;
    if (!shell->page_ || shell->main_shown_ || !shell->web_windows_.empty()) return G_SOURCE_REMOVE;
    shell->page_.reset();
    selftest_note({{"event", "page_released"}});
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

  // --- the tray's pictures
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

  GtkApplication* app_ = nullptr;
  DesktopConfig config_;
  DesktopHooks hooks_;
  CommandSink command_sink_;
  std::unique_ptr<PageProcess> page_;
  // Which page program a call came from: answers to an earlier one are dropped.
  int64_t page_generation_ = 0;
  // The windows on outside pages the page program shows; the main window is always there.
  std::set<std::string, std::less<>> web_windows_;
  bool main_shown_ = false;
  // Whether the page program that runs has built the main window, and how many it has built.
  bool main_page_built_ = false;
  int main_pages_built_ = 0;
  std::unique_ptr<Tray> tray_;
  std::optional<std::string> build_error_;
  guint setup_source_ = 0;
  guint release_source_ = 0;
  guint idle_memory_source_ = 0;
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
