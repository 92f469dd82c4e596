/*
 * Shows the tray icon through the AppIndicator library and passes menu choices and activation to
 * the caller's handlers. build() makes the menu and the indicator and then puts a filter on the
 * session bus; update() replaces the menu, picture and title on the same indicator. Menu choices
 * arrive as GTK signals, while activation arrives as a D-Bus call that the filter answers itself
 * before moving to the main thread.
 */
#include "desktop/gtk/tray.h"

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

#include "desktop/gtk/app_indicator_library.h"
#include "platform/linux/gobject_ptr.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/selftest_log.h"

namespace quillon::desktop::gtk {
namespace {

constexpr char kItemPathPrefix[] = "/org/ayatana/NotificationItem/";

// Carried by one menu item. `handlers` points into the tray object, so the tray must outlive its
// menus.
struct MenuChoice {
  std::string id;
  const TrayHandlers* handlers;
};

class AppIndicatorTray final : public Tray {
 public:
  explicit AppIndicatorTray(TrayHandlers handlers) : handlers_(std::move(handlers)) {}
  // Also runs after a build() that stopped half-way, so each part is checked before it is
  // released. The menu is destroyed and then unreferenced, because new_menu() took a reference of
  // its own.
  ~AppIndicatorTray() override {
    if (bus_ && filter_id_) g_dbus_connection_remove_filter(bus_.get(), filter_id_);
    if (indicator_) g_object_unref(indicator_);
    if (menu_) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
  }

  Status build(const TrayConfig& config, const TrayIcon& icon) {
    auto library = app_indicator_library();
    if (!library) return fail("the tray icon could not be created: " + library.error());
    library_ = *library;
    // Kept for update(), which chooses the picture again.
    icon_ = icon;
    menu_ = new_menu(config);
    indicator_ =
        library_->create(config.id.c_str(), icon_name(config).c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return fail("the tray icon could not be created");
    if (!icon.theme_path.empty()) library_->set_icon_theme_path(indicator_, icon.theme_path.c_str());
    // AppIndicator has no tooltip of its own; trays show the item's title in its place.
    library_->set_title(indicator_, config.tooltip.c_str());
    library_->set_menu(indicator_, GTK_MENU(menu_));
    library_->set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    answer_activate();
    return {};
  }

  // AppIndicator sends the new menu's layout and the icon's and title's change signals itself.
  void update(const TrayConfig& config) override {
    if (!indicator_) return;
    // The new menu is handed to the indicator before the old one is destroyed, so the indicator is
    // not left with a destroyed menu in between.
    GtkWidget* old_menu = std::exchange(menu_, new_menu(config));
    library_->set_menu(indicator_, GTK_MENU(menu_));
    gtk_widget_destroy(old_menu);
    g_object_unref(old_menu);
    const std::string name = icon_name(config);
    library_->set_icon(indicator_, name.c_str(), config.tooltip.c_str());
    library_->set_title(indicator_, config.tooltip.c_str());
    selftest_note({{"event", "tray_updated"}, {"icon", name}});
  }

 private:
  // The wanted picture is used only when it is named and has_picture confirms it; an empty name,
  // no has_picture function or a false answer gives the default name.
  std::string icon_name(const TrayConfig& config) const {
    if (!config.icon.empty() && icon_.has_picture && icon_.has_picture(config.icon)) return config.icon;
    return icon_.name;
  }

  GtkWidget* new_menu(const TrayConfig& config) {
    GtkWidget* menu = gtk_menu_new();
    // A new menu's reference is floating. Sinking it makes this object an owner, so menu_ stays
    // valid whatever the indicator does with its own reference.
    g_object_ref_sink(menu);
    for (const TrayMenuEntry& entry : config.menu) {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      // The signal connection owns this and deletes it when the item is destroyed with its menu.
      auto* choice = new MenuChoice{entry.id, &handlers_};
      g_signal_connect_data(
          item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            const auto* choice = static_cast<MenuChoice*>(data);
            selftest_note({{"event", "tray_menu"}, {"entry", choice->id}});
            choice->handlers->menu(choice->id);
          }),
          choice, [](gpointer data, GClosure*) { delete static_cast<MenuChoice*>(data); }, GConnectFlags{});
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
  }

  // The item lives on the shared session-bus connection; its Activate calls are taken off that
  // connection before the item's own object (which does not know the method) sees them.
  void answer_activate() {
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // Without a session bus the tray is still built; the icon and menu are set, but activation is
    // not answered.
    if (!bus_) return;
    filter_id_ = g_dbus_connection_add_filter(bus_.get(), on_bus_message, this, nullptr);
  }

  // GDBus runs filters on its own worker thread, so no GTK work may be done here. Returning the
  // message passes it on unchanged; returning null ends its journey.
  static GDBusMessage* on_bus_message(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    const char* member = g_dbus_message_get_member(message);
    const char* interface = g_dbus_message_get_interface(message);
    const char* path = g_dbus_message_get_path(message);
    // The prefix is compared without its closing null character, so
    // /org/ayatana/NotificationItem/example matches.
    if (!member || !interface || !path || std::strcmp(member, "Activate") != 0 ||
        std::strcmp(interface, "org.kde.StatusNotifierItem") != 0 ||
        std::strncmp(path, kItemPathPrefix, sizeof kItemPathPrefix - 1) != 0)
      return message;
    // The call goes no further, so the caller's empty reply has to be sent from here.
    platform::GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(message));
    g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    auto* tray = static_cast<AppIndicatorTray*>(data);
    run_on_main_thread([tray] {
      selftest_note({{"event", "tray_activated"}});
      tray->handlers_.activated();
    });
    // A filter owns the message it is given, so one that is not returned must be released.
    g_object_unref(message);
    return nullptr;
  }

  TrayHandlers handlers_;
  const AppIndicatorLibrary* library_ = nullptr;
  TrayIcon icon_;
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  platform::GObjectPtr<GDBusConnection> bus_;
  guint filter_id_ = 0;
};

}  // namespace

Result<std::unique_ptr<Tray>> build_tray(const TrayConfig& config, const TrayIcon& icon, TrayHandlers handlers) {
  auto tray = std::make_unique<AppIndicatorTray>(std::move(handlers));
  // On failure the unique_ptr destroys the half-built tray, and the caller gets only the error
  // text.
  if (auto built = tray->build(config, icon); !built) return fail(built.error());
  selftest_note({{"event", "tray_ready"}, {"id", config.id}});
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace quillon::desktop::gtk
