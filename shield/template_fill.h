#pragma once
// Fills the {{NAME}} placeholders of a YAML template in one pass over the template: an inserted
// value is never scanned for placeholders again.

#include <span>
#include <string>
#include <string_view>

namespace quillon {

enum class SlotKind {
  verbatim,  // generated text (numbers, fixed words, whole blocks): inserted as it is
  text,      // outside text: escaped between double quotes; bare only when it is a plain address
};

struct TemplateSlot {
  std::string_view name;  // without the braces
  std::string value;
  SlotKind kind = SlotKind::verbatim;
};

// Replaces every placeholder named by a slot; unknown placeholders stay as they are. A text slot
// that stands between double quotes is written escaped. A text slot that stands bare keeps its
// value as it is when it is a plain address; otherwise the whole list item (or mapping value)
// holding it is written as one escaped double-quoted scalar, and each comma of the value as
// U+FFFD, so the value can change neither the document's structure nor the fields of a rule.
std::string fill_yaml_template(std::string_view tmpl, std::span<const TemplateSlot> slots);

}  // namespace quillon
