// How the session manager behaves.
#pragma once

#include <chrono>

namespace zephyn {

/// Whether a signed-in user is required. When false, everybody counts as signed in.
inline constexpr bool AUTH_ENABLED = true;
/// The local lifetime of a session, from its sign-in or its last refresh.
inline constexpr std::chrono::days SESSION_DURATION_DAYS{30};

}  // namespace zephyn
