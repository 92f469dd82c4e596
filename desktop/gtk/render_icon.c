/* Renders the program's SVG icon to a PNG at build time, so that the running program reads a
 * PNG and never loads the SVG renderer for its window icon.
 *   render_icon IN.svg SIZE OUT.png */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: render_icon IN.svg SIZE OUT.png\n");
    return 2;
  }
  const int size = atoi(argv[2]);
  GError* error = NULL;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, TRUE, &error);
  if (icon && gdk_pixbuf_save(icon, argv[3], "png", &error, NULL)) {
    g_object_unref(icon);
    return 0;
  }
  fprintf(stderr, "render_icon: %s\n", error ? error->message : "unknown failure");
  return 1;
}
