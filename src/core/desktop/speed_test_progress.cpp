#include "core/desktop/speed_test_progress.h"

#include <algorithm>
#include <cstdint>

namespace zephyn {

SpeedTestProgress::SpeedTestProgress(int streams, Instant start)
    : _streams(static_cast<std::size_t>(streams), std::vector<Point>{{start, 0}}) {}

void SpeedTestProgress::add(std::size_t stream, Instant at, std::int64_t bytes) {
    const std::lock_guard lock{_mutex};
    std::vector<Point>& points = _streams.at(stream);
    at = std::max(at, points.back().at);
    bytes = std::max(bytes, points.back().bytes);
    // Points at one moment, or without progress since the last, say nothing new of the moments between.
    if (points.back().at == at) {
        points.back().bytes = bytes;
    } else if (points.size() >= 2 && points.back().bytes == bytes && points[points.size() - 2].bytes == bytes) {
        points.back().at = at;
    } else {
        points.push_back({at, bytes});
    }
}

std::optional<Instant> SpeedTestProgress::up() const {
    const std::lock_guard lock{_mutex};
    std::optional<Instant> all_moving;
    for (const std::vector<Point>& points : _streams) {
        const auto moved = std::ranges::find_if(points, [](const Point& point) { return point.bytes > 0; });
        if (moved == points.end()) return std::nullopt;
        all_moving = std::max(all_moving.value_or(moved->at), moved->at);
    }
    return all_moving;
}

Instant SpeedTestProgress::known_until() const {
    const std::lock_guard lock{_mutex};
    Instant known = Instant::max();
    for (const std::vector<Point>& points : _streams) known = std::min(known, points.back().at);
    return known;
}

double SpeedTestProgress::rate(Instant from, Instant to) const {
    const std::lock_guard lock{_mutex};
    const double seconds = in_seconds(to - from);
    return seconds > 0 ? (_bytes_at(to) - _bytes_at(from)) * 8 / seconds : 0;
}

std::size_t SpeedTestProgress::fewest_points(Instant from, Instant to) const {
    const std::lock_guard lock{_mutex};
    std::size_t fewest = SIZE_MAX;
    for (const std::vector<Point>& points : _streams) {
        const auto first = std::ranges::upper_bound(points, from, {}, &Point::at);
        const auto last = std::ranges::upper_bound(points, to, {}, &Point::at);
        fewest = std::min(fewest, static_cast<std::size_t>(last - first));
    }
    return fewest;
}

std::int64_t SpeedTestProgress::total() const {
    const std::lock_guard lock{_mutex};
    std::int64_t bytes = 0;
    for (const std::vector<Point>& points : _streams) bytes += points.back().bytes;
    return bytes;
}

Instant SpeedTestProgress::last() const {
    const std::lock_guard lock{_mutex};
    Instant latest = Instant::min();
    for (const std::vector<Point>& points : _streams) {
        // A stream's points end in at most one wait without progress, which add() stretched.
        const std::size_t count = points.size();
        const bool waited = count >= 2 && points[count - 2].bytes == points[count - 1].bytes;
        latest = std::max(latest, points[waited ? count - 2 : count - 1].at);
    }
    return latest;
}

double SpeedTestProgress::_bytes_at(Instant at) const {
    double bytes = 0;
    for (const std::vector<Point>& points : _streams) {
        const auto after = std::ranges::upper_bound(points, at, {}, &Point::at);
        if (after == points.begin()) continue;
        if (after == points.end()) {
            bytes += static_cast<double>(points.back().bytes);
            continue;
        }
        const Point& before = *(after - 1);
        const double share = in_seconds(at - before.at) / in_seconds(after->at - before.at);
        bytes += static_cast<double>(before.bytes) + share * static_cast<double>(after->bytes - before.bytes);
    }
    return bytes;
}

}  // namespace zephyn
