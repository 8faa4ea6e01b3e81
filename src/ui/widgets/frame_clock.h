// The window's one beat for whatever moves. Every control that animates draws its next frame on the same turn of the
// UI loop as the others, so that a frame is painted and handed to the screen once, however many controls move.
// UI thread only.
#pragma once

#include <functional>

namespace zephyn::kit {

/// A control's share of the beat: while it runs, `on_frame` is called once a frame.
class FrameBeat {
public:
    /// Time between two frames.
    static constexpr int FRAME_MS = 60;

    explicit FrameBeat(std::function<void()> on_frame) : _on_frame{std::move(on_frame)} {}
    ~FrameBeat() { stop(); }
    FrameBeat(const FrameBeat&) = delete;
    FrameBeat& operator=(const FrameBeat&) = delete;

    void start();
    void stop();
    bool running() const { return _running; }

private:
    friend class FrameClock;
    std::function<void()> _on_frame;
    bool _running = false;
};

}  // namespace zephyn::kit
