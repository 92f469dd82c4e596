#pragma once
// `quillon invoke` while the desktop program runs: the running program answers the method
// Invoke(command, args as JSON text) → (outcome, payload) on the session bus, next to its
// single-instance name, and only to callers of the same user.

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/command_outcome.h"

namespace quillon::desktop::gtk {

using CommandSink = std::function<void(std::string_view command, const Json& args, CommandReply reply)>;

// The object path of the command object of an application id ("io.quillon.Shield" →
// "/io/quillon/Shield/Commands").
std::string command_object_path(std::string_view application_id);

// Exports the command object on the running program's bus connection. `sink` must outlive it.
// Answers the registration id (0 when it failed).
guint export_command_object(GDBusConnection* bus, std::string_view application_id, const CommandSink* sink);

}  // namespace quillon::desktop::gtk
