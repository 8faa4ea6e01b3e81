#include "support/dates.h"

#include <QDateTime>
#include <algorithm>

#include <fmt/chrono.h>

namespace zephyn {

using std::chrono::floor;

std::string format_time(WallTime time, Zone zone, const char* pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const std::tm fields = zone == Zone::utc ? fmt::gmtime(seconds) : fmt::localtime(seconds);
    return fmt::format(fmt::runtime(fmt::format("{{:{}}}", pattern)), fields);
}

std::string iso_time(WallTime time, Zone zone) {
    std::string text = format_time(time, zone, "%Y-%m-%dT%H:%M:%S");
    const auto fraction = floor<std::chrono::microseconds>(time - floor<std::chrono::seconds>(time));
    if (fraction.count() != 0) text += fmt::format(".{:06}", fraction.count());
    return zone == Zone::utc ? text + "+00:00" : text;
}

std::optional<WallTime> parse_iso_time(std::string_view text, Zone zone) {
    QDateTime time = QDateTime::fromString(QString::fromUtf8(text.data(), std::ssize(text)), Qt::ISODateWithMs);
    if (time.timeSpec() == Qt::LocalTime && zone == Zone::utc) time.setTimeSpec(Qt::UTC);
    if (!time.isValid()) return std::nullopt;

    constexpr std::chrono::milliseconds EARLIEST = 0ms;
    constexpr std::chrono::milliseconds LATEST = std::chrono::years{280};
    return WallTime{std::clamp(std::chrono::milliseconds{time.toMSecsSinceEpoch()}, EARLIEST, LATEST)};
}

}  // namespace zephyn
