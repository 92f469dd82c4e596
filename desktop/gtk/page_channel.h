#pragma once
// What the tray program and its page program say to each other: one JSON object per line, each
// with an "op". The tray program decides; the page program shows and reports.
//
// tray → page:  main_window {config}        the main window's size and title, first of all
//               present/hide/focus {label}  the main window is built on its first present
//               open {request}              a window on an outside page
//               navigate {label, url}
//               close {label}               a close the program agreed to
//               answer {id, outcome}        the answer to a page call
// page → tray:  call {id, command, args}    a call of the page
//               close_requested {label}     the user asked a window to close
//               closed {label}              a window has gone
//               page_loaded                 the main page has finished loading

#include <tuple>

#include "base/json.h"
#include "desktop/desktop_shell.h"

namespace quillon::desktop {

constexpr auto json_fields(std::type_identity<MainWindowConfig>) {
  return std::tuple{
      required("label", &MainWindowConfig::label),      field("title", &MainWindowConfig::title),
      field("width", &MainWindowConfig::width),         field("height", &MainWindowConfig::height),
      field("min_width", &MainWindowConfig::min_width), field("min_height", &MainWindowConfig::min_height)};
}

constexpr auto json_fields(std::type_identity<WebWindowRequest>) {
  return std::tuple{required("label", &WebWindowRequest::label), required("url", &WebWindowRequest::url),
                    field("title", &WebWindowRequest::title), field("width", &WebWindowRequest::width),
                    field("height", &WebWindowRequest::height)};
}

namespace gtk {

inline constexpr char kPageProgramName[] = "quillon-page";
// The page program finds its end of the channel on this descriptor, named on its command line.
inline constexpr int kPageChannelFd = 3;
inline constexpr char kPageChannelArgument[] = "--channel-fd=";

namespace page_op {
inline constexpr char kMainWindow[] = "main_window";
inline constexpr char kPresent[] = "present";
inline constexpr char kHide[] = "hide";
inline constexpr char kFocus[] = "focus";
inline constexpr char kOpen[] = "open";
inline constexpr char kNavigate[] = "navigate";
inline constexpr char kClose[] = "close";
inline constexpr char kAnswer[] = "answer";
inline constexpr char kCall[] = "call";
inline constexpr char kCloseRequested[] = "close_requested";
inline constexpr char kClosed[] = "closed";
inline constexpr char kPageLoaded[] = "page_loaded";
}  // namespace page_op

// A message: its op and the fields beside it.
inline Json page_message(const char* op, Json fields = Json::object()) {
  fields["op"] = op;
  return fields;
}

// A text field of a message; empty when it is missing or no text.
inline std::string text_field(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline std::string page_message_op(const Json& message) { return text_field(message, "op"); }

}  // namespace gtk
}  // namespace quillon::desktop
