// Giving up an operation whose std::stop_token was tripped.
#pragma once

#include <stdexcept>
#include <stop_token>

namespace zephyn {

/// Unwinds a cancelled operation, so that its guards undo what it made. It is no failure and is not reported.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error{"cancelled"} {}
};

inline void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled{};
}

/// A token that trips as soon as either of two others does, for as long as this object lives.
class EitherStop {
public:
    EitherStop(std::stop_token first, std::stop_token second)
        : _first{std::move(first), Trip{&_source}}, _second{std::move(second), Trip{&_source}} {}

    std::stop_token token() const { return _source.get_token(); }

private:
    struct Trip {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };

    std::stop_source _source;
    std::stop_callback<Trip> _first;
    std::stop_callback<Trip> _second;
};

}  // namespace zephyn
