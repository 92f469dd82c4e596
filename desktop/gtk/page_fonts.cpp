/*
 * Asks fontconfig which families are installed and adds the resulting font rules to a web view's
 * content manager as a user style sheet.
 */
#include "desktop/gtk/page_fonts.h"

#include <fontconfig/fontconfig.h>

#include <string>

#include "desktop/gtk/page_font_rules.h"

namespace quillon::desktop::gtk {
namespace {

// FcFontList returns only fonts that match the pattern, whereas FcFontMatch would offer a nearest
// substitute and make every family look installed.
bool has_family(std::string_view family) {
  const std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* found = FcFontList(nullptr, pattern, fields);
  const bool any = found && found->nfont > 0;
  if (found) FcFontSetDestroy(found);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  return any;
}

}  // namespace

void install_page_fonts(WebKitUserContentManager* content) {
  const std::string rules = page_font_rules(has_family);
  const char* allowed[] = {"quillon://app/*", nullptr};
  // At user level, an !important rule outranks the page's own !important ones.
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(rules.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, allowed, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  // The manager holds its own reference, so this one is given up.
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace quillon::desktop::gtk
