/*
 * Loads the compiled-in picture and, if that fails, asks the icon theme for the installed name;
 * the load error is freed unread, since the fallback decides the result.
 */
#include "desktop/gtk/program_icon.h"

#include <gtk/gtk.h>

#include "platform/linux/gobject_ptr.h"

namespace quillon::desktop::gtk {

bool set_default_window_icon() {
  GError* raw = nullptr;
  platform::GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_resource(kIconResource, &raw));
  platform::GErrorPtr error(raw);
  if (icon) {
    gtk_window_set_default_icon(icon.get());
    return true;
  }
  if (!gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) return false;
  gtk_window_set_default_icon_name(kIconName);
  return true;
}

}  // namespace quillon::desktop::gtk
