// What the parallel streams of one direction of a speed test have moved, and the rate over a window of it. Each stream
// reports points of its own (a moment and its bytes so far); between two points its bytes are taken to have flowed
// evenly, so an upload that is confirmed whole at its end still spreads over the time it took. Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "support/clock.h"

namespace zephyn {

class SpeedTestProgress {
public:
    /// `streams` streams, each at zero bytes at `start`.
    SpeedTestProgress(int streams, Instant start);

    /// Stream `stream` had moved `bytes` in all by `at`; neither goes back.
    void add(std::size_t stream, Instant at, std::int64_t bytes);

    /// The moment from which every stream has moved bytes, so that all are under way; none before.
    std::optional<Instant> up() const;
    /// The last moment up to which every stream's bytes are known.
    Instant known_until() const;
    /// Bits per second over [`from`, `to`], both at most known_until().
    double rate(Instant from, Instant to) const;
    /// The fewest points that any stream reported within (`from`, `to`]: how finely the window is known.
    std::size_t fewest_points(Instant from, Instant to) const;
    /// The bytes of all streams so far, and when the last of them came.
    std::int64_t total() const;
    Instant last() const;

private:
    struct Point {
        Instant at;
        std::int64_t bytes;
    };

    double _bytes_at(Instant at) const;

    mutable std::mutex _mutex;
    std::vector<std::vector<Point>> _streams;
};

}  // namespace zephyn
