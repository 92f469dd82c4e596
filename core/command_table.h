#pragma once
// The table of named commands. A call names a command and passes one JSON object of arguments;
// the answer is one JSON value or one error text. Names match exactly; arguments are decoded
// from their lower-camel-case keys before any handler runs, so a missing or undecodable argument
// is rejected without running the handler.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "core/app_context.h"
#include "profile/records.h"

namespace quillon {

enum class RunsOn { event_loop, task };

using NowCall = std::function<Result<Json>(AppContext&)>;
using TaskCall = std::function<asio::awaitable<Result<Json>>(AppContext&)>;
// A command with its arguments decoded, ready to run.
using BoundCall = std::variant<NowCall, TaskCall>;

// A command's answer from an operation's: the record as JSON, or the operation's error text.
template <class T>
Result<Json> json_result(Result<T> value) {
  if (!value) return fail(std::move(value.error()));
  return Json(*value);
}

// Decodes one argument; `value` is null when the key is missing.
template <class T>
struct ArgDecoder {
  static Result<T> decode(const Json* value) {
    if (!value) return fail("missing required key");
    return read_record<T>(*value);
  }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const Json* value) {
    if (!value || value->is_null()) return std::optional<T>{};
    auto inner = ArgDecoder<T>::decode(value);
    if (!inner) return fail(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <>
struct ArgDecoder<std::uint16_t> {
  static Result<std::uint16_t> decode(const Json* value);
};

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const Json* value);
};

class CommandTable {
 public:
  using Binder = std::function<Result<BoundCall>(const Json& args)>;

  struct Entry {
    RunsOn runs_on;
    Binder bind;
  };

  // Registers a command that runs on the event-loop thread.
  template <class... Args, class Fn>
  void add_event_loop(std::string name, std::array<std::string_view, sizeof...(Args)> keys, Fn fn) {
    add<RunsOn::event_loop, Args...>(std::move(name), keys, std::move(fn));
  }

  // Registers a command that runs as a task of the asynchronous runtime.
  template <class... Args, class Fn>
  void add_task(std::string name, std::array<std::string_view, sizeof...(Args)> keys, Fn fn) {
    add<RunsOn::task, Args...>(std::move(name), keys, std::move(fn));
  }

  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  template <RunsOn runs_on, class... Args, class Fn>
  void add(std::string name, std::array<std::string_view, sizeof...(Args)> keys, Fn fn) {
    using Call = std::conditional_t<runs_on == RunsOn::event_loop, NowCall, TaskCall>;
    const std::string command = name;
    Binder bind = [command, keys, fn](const Json& args) -> Result<BoundCall> {
      auto decoded = decode_all<Args...>(command, keys, args, std::index_sequence_for<Args...>{});
      if (!decoded) return fail(decoded.error());
      return BoundCall(Call([fn, values = std::move(*decoded)](AppContext& ctx) mutable {
        return std::apply([&](auto&... a) { return fn(ctx, a...); }, values);
      }));
    };
    entries_.insert_or_assign(std::move(name), Entry{runs_on, std::move(bind)});
  }

  template <class... Args, size_t... I>
  static Result<std::tuple<Args...>> decode_all(const std::string& command,
                                                const std::array<std::string_view, sizeof...(Args)>& keys,
                                                const Json& args, std::index_sequence<I...>) {
    std::string error;
    std::tuple<std::optional<Args>...> slots;
    (
        [&] {
          if (!error.empty()) return;
          const std::string key(keys[I]);
          const auto it = args.find(key);
          auto value = ArgDecoder<Args>::decode(it == args.end() ? nullptr : &*it);
          if (value)
            std::get<I>(slots).emplace(std::move(*value));
          else
            error = "invalid args `" + key + "` for command `" + command + "`: " + value.error();
        }(),
        ...);
    if (!error.empty()) return fail(error);
    return std::tuple<Args...>(std::move(*std::get<I>(slots))...);
  }

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quillon
