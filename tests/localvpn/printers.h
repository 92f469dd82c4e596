/*
 * Gives GoogleTest PrintTo overloads in the namespace of the printed types, where
 * argument-dependent lookup finds them, so a failed comparison shows JSON or text instead of raw
 * bytes. They are inline so that several test sources can include them.
 */
#pragma once
// Readable failure messages for the records under test.

#include <ostream>

#include "localvpn/local_proxy_probe.h"
#include "localvpn/local_vpn_detection.h"
#include "localvpn/port_probe.h"

namespace quillon {

inline void PrintTo(const LocalVpnDetection& value, std::ostream* out) { *out << Json(value).dump(); }
inline void PrintTo(const LocalVpnConfig& value, std::ostream* out) { *out << Json(value).dump(); }
inline void PrintTo(const PortProbeResult& value, std::ostream* out) { *out << Json(value).dump(); }
inline void PrintTo(ProxyProtocol value, std::ostream* out) { *out << to_text(value); }
inline void PrintTo(ProbeAnswer value, std::ostream* out) { *out << to_text(value); }
inline void PrintTo(const Candidate& value, std::ostream* out) {
  *out << value.host << ":" << value.port << " (" << value.source << ")";
}

}  // namespace quillon
