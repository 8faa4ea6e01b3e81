// What the Speedtest tab shows of a run's results, without widgets. Any thread.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/speed_test.h"

namespace zephyn::speedtest {

/// Megabits per second (decimal) from bits per second: no decimals from 100, one from 10, else two; the number of
/// decimals is chosen before rounding.
std::string format_mbps(double bits_per_second);

/// Whole milliseconds, a half to the even neighbour; 0 when there is no figure.
std::string format_ping(std::optional<double> milliseconds);

/// "Sponsor · Name, Country", with "?" for what the list does not say.
std::string server_label(const SpeedTestServer& server);

/// At most this many characters of a failure's text are shown.
inline constexpr std::size_t SHOWN_ERROR_CHARS = 120;

}  // namespace zephyn::speedtest
