#pragma once
// The content type each shell gives a page file, by its name's ending; text in UTF-8.

#include <string_view>

namespace quillon::desktop {

std::string_view content_type_of(std::string_view path);

}  // namespace quillon::desktop
