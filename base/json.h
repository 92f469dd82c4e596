#pragma once
// JSON for every record of the program. A record declares its fields once, in the order of its
// fixed JSON form; that one list drives both writing and reading:
//
//   constexpr auto json_fields(std::type_identity<PortProbeResult>) {
//     return std::tuple{field("host", &PortProbeResult::host), required("port", &PortProbeResult::port)};
//   }
//
// Writing puts every field in list order, an absent optional as null. Reading starts from the
// record's defaults, ignores unknown keys, keeps the default of a missing `field`, fails on a
// missing `required` one, and reads a missing or null optional as none. A port (std::uint16_t)
// must be an integer from 0 to 65535; a std::uint32_t a non-negative integer that fits; any other
// integer field an integer that fits its type (never a fraction or a number out of its range).

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quillon {

using Json = nlohmann::ordered_json;

// A value the JSON library accepted but a record does not: same role as the library's own errors.
struct RecordError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class Record, class Value>
struct JsonField {
  const char* key;
  Value Record::*member;
  bool required;
};

template <class Record, class Value>
constexpr JsonField<Record, Value> field(const char* key, Value Record::*member) {
  return {key, member, false};
}

template <class Record, class Value>
constexpr JsonField<Record, Value> required(const char* key, Value Record::*member) {
  return {key, member, true};
}

template <class Record>
concept JsonRecord = requires { json_fields(std::type_identity<Record>{}); };

namespace json_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

[[noreturn]] inline void reject_value(const Json& value, const char* key, std::string_view expected) {
  const std::string what =
      value.is_number_integer() ? "integer `" + value.dump() + "`" : std::string(value.type_name());
  throw RecordError(std::string("invalid value for `") + key + "`: " + what + ", expected " + std::string(expected));
}

template <class T>
void read_value(const Json& value, const char* key, T& out) {
  if constexpr (is_optional<T>::value) {
    if (value.is_null()) {
      out.reset();
    } else {
      typename T::value_type inner{};
      read_value(value, key, inner);
      out = std::move(inner);
    }
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array())
      throw RecordError(std::string("invalid type for `") + key + "`: " + value.type_name() + ", expected a list");
    out.clear();
    for (const Json& item : value) {
      typename T::value_type element{};
      read_value(item, key, element);
      out.push_back(std::move(element));
    }
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 65535)
      reject_value(value, key, "a port from 0 to 65535");
    out = static_cast<std::uint16_t>(value.get<std::int64_t>());
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      reject_value(value, key, "an integer from 0 to 4294967295");
    out = value.get<std::uint32_t>();
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // The library would convert a fraction or an out-of-range number as it is, which is undefined.
    const bool fits = value.is_number_unsigned()  ? std::in_range<T>(value.get<std::uint64_t>())
                      : value.is_number_integer() ? std::in_range<T>(value.get<std::int64_t>())
                                                  : false;
    if (!fits) reject_value(value, key, "an integer that fits");
    out = value.get<T>();
  } else {
    out = value.get<T>();
  }
}

template <class T>
Json write_value(const T& value) {
  if constexpr (is_optional<T>::value)
    return value ? write_value(*value) : Json(nullptr);
  else
    return Json(value);
}

}  // namespace json_detail

template <JsonRecord Record>
void write_record(Json& j, const Record& record) {
  j = Json::object();
  std::apply([&](const auto&... f) { ((j[f.key] = json_detail::write_value(record.*(f.member))), ...); },
             json_fields(std::type_identity<Record>{}));
}

template <JsonRecord Record>
void read_record_into(const Json& j, Record& record) {
  if (!j.is_object()) throw RecordError("invalid type: " + std::string(j.type_name()) + ", expected a record");
  record = Record{};
  const auto read_one = [&](const auto& f) {
    const auto it = j.find(f.key);
    if (it == j.end()) {
      if (f.required) (void)j.at(f.key);  // the library's own "key not found" error
      if constexpr (json_detail::is_optional<std::remove_cvref_t<decltype(record.*(f.member))>>::value)
        (record.*(f.member)).reset();
      return;
    }
    json_detail::read_value(*it, f.key, record.*(f.member));
  };
  std::apply([&](const auto&... f) { (read_one(f), ...); }, json_fields(std::type_identity<Record>{}));
}

// The deepest nesting accepted in JSON text that comes from outside the program. Copying, printing
// and comparing a value recurse once per level, so a deeper value would overflow the stack.
inline constexpr int kJsonNestingLimit = 64;

// Parses JSON text; nesting deeper than kJsonNestingLimit is refused while parsing, before the
// deeper levels are ever built. Throws like Json::parse (a std::exception with the reader's message).
Json parse_json(std::string_view text);

// The same, a discarded value for text that is not valid JSON or nests too deep.
Json parse_json_or_discarded(std::string_view text);

// Reads a record from a parsed value; the error is the JSON reader's message.
template <class T>
Result<T> read_record(const Json& j) {
  try {
    return j.get<T>();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Reads a record from JSON text; the error is the JSON reader's message.
template <class T>
Result<T> read_record_text(std::string_view text) {
  try {
    return parse_json(text).get<T>();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Command results: compact JSON.
std::string to_compact_json(const Json& value);
// Files: two-space pretty print, UTF-8 as it is, no trailing newline.
std::string to_file_json(const Json& value);

}  // namespace quillon

// Every record with a field list converts to and from JSON, whatever namespace it lives in.
template <quillon::JsonRecord Record>
struct nlohmann::adl_serializer<Record> {
  static void to_json(quillon::Json& j, const Record& record) { quillon::write_record(j, record); }
  static void from_json(const quillon::Json& j, Record& record) { quillon::read_record_into(j, record); }
};
