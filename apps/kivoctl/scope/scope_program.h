#pragma once
// `kivoctl scope`: the pollers of the units, the HTTP server, the printed URL, and the end on Ctrl-C or
// SIGTERM, after which every connection is released.
#include "scope/scope_config.h"

namespace kivoctl::scope {

inline constexpr std::size_t kMaxUnits = 8;

// Answers the exit status; throws UsageError or PlainFailure before serving.
int RunScope(const ScopeConfig& config, bool json);

}  // namespace kivoctl::scope
