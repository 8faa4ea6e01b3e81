// Wall-clock times as text and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace zephyn {

enum class Zone { local, utc };

/// By a strftime pattern, such as "%Y%m%d_%H%M%S".
std::string format_time(WallTime time, Zone zone, const char* pattern);

/// ISO 8601, with six digits of fraction unless that is zero. UTC ends in "+00:00"; local time names no zone.
std::string iso_time(WallTime time, Zone zone);

/// An ISO 8601 date, or date and time. One that names no zone lies in `zone`. A time beyond what WallTime can hold
/// reads as the farthest that is safe to compute with.
std::optional<WallTime> parse_iso_time(std::string_view text, Zone zone);

}  // namespace zephyn
