#include "core/dispatcher.h"

#include <asio/co_spawn.hpp>

namespace quillon {
namespace {

CommandOutcome outcome_of(Result<Json> result) {
  if (result) return {CommandOutcome::Kind::ok, std::move(*result), {}};
  return {CommandOutcome::Kind::failed, nullptr, std::move(result.error())};
}

CommandOutcome rejection(std::string text) { return {CommandOutcome::Kind::rejected, nullptr, std::move(text)}; }

}  // namespace

void dispatch(const CommandTable& table, AppContext& ctx, std::string_view name, const Json& args, CommandReply reply) {
  const CommandTable::Entry* entry = table.find(name);
  if (!entry) return reply(rejection("command " + std::string(name) + " not found"));
  if (!args.is_object())
    return reply(rejection("invalid args for command `" + std::string(name) + "`: arguments must be a JSON object"));
  auto bound = entry->bind(args);
  if (!bound) return reply(rejection(std::move(bound.error())));

  if (auto* now = std::get_if<NowCall>(&*bound)) {
    try {
      return reply(outcome_of((*now)(ctx)));
    } catch (const std::exception& e) {
      return reply({CommandOutcome::Kind::failed, nullptr, e.what()});
    } catch (...) {
      return reply({CommandOutcome::Kind::failed, nullptr, "unknown failure"});
    }
  }
  auto task = std::get<TaskCall>(std::move(*bound));
  asio::co_spawn(
      ctx.runtime.task_strand(),
      [task = std::move(task), &ctx]() -> asio::awaitable<Result<Json>> { co_return co_await task(ctx); },
      [reply = std::move(reply)](const std::exception_ptr& error, Result<Json> result) {
        if (!error) return reply(outcome_of(std::move(result)));
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          reply({CommandOutcome::Kind::failed, nullptr, e.what()});
        } catch (...) {
          reply({CommandOutcome::Kind::failed, nullptr, "unknown failure"});
        }
      });
}

}  // namespace quillon
