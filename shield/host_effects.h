#pragma once
// The shield's effects on the host, each as one step: the status sentence, the recorded proxy
// core, the system proxy takeover and the restores whose failures fold into sentences. Blocking
// (settings and time zone services): run them on a worker.

#include <filesystem>
#include <string>
#include <vector>

#include "core/app_context.h"

namespace quillon {

// A restore's sentence, and what did not work in it, each as the user's sentence (also folded
// into the sentence).
struct RestoreOutcome {
  std::string sentence;
  std::vector<std::string> problems;
};

// Adds a further restore's sentence (after " · ", when it says anything) and its problems.
void add_restore(RestoreOutcome& into, RestoreOutcome more);

// Stores the shield's status sentence with the problems of the same operation; the problems of
// an earlier one are dropped.
void store_message(AppRuntimeState& state, std::string message, std::vector<std::string> problems = {});

// " · " and the sentence, or nothing for an empty one.
std::string and_then(const std::string& sentence);

// Records a core the start has launched. With the host lock held the slot is empty here; a core
// that cannot be recorded is ended rather than left running unseen.
Status record_core(AppRuntimeState& state, platform::ProcessHandle core);

// Ends the recorded core, if any; "状态锁异常" when the core's lock is damaged.
Status shield_teardown(AppRuntimeState& state);

Result<std::string> take_over(AppContext& ctx, const std::filesystem::path& runtime);

// The system proxy restore's sentence, or its failure folded into one.
RestoreOutcome restore_proxy(AppContext& ctx, const std::filesystem::path& runtime);

// Points the terminals and Claude Code at the core when the profile asks for it; its sentence.
Result<std::string> take_over_terminals(AppContext& ctx, const std::filesystem::path& runtime);

// The terminals' and Claude Code's restore sentence, or its failure folded into one; empty when
// they were not taken over.
RestoreOutcome restore_terminals(AppContext& ctx, const std::filesystem::path& runtime);

// The environment guard restore's sentence, or its failure folded into one.
RestoreOutcome restore_environment(AppContext& ctx, const std::filesystem::path& runtime);

}  // namespace quillon
