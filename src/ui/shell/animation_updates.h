// The batched update of the connect button's animation: its thread names the controls it changed in a tick, by key,
// and one flush on the UI thread hands the keys named since the last flush to `send`, each once, in the order they
// were first named; `send` redraws those of them that are still on screen. Keys named while a flush runs go out with
// the next one, which they schedule. Once the window is gone, nothing more is sent. Requests are made on any thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/widgets/mailbox.h"

namespace zephyn {

class AnimationUpdates {
public:
    using Key = int;
    using Send = std::function<void(const std::vector<Key>& keys)>;

private:
    struct State {
        std::mutex mutex;
        std::vector<Key> dirty;
        bool flush_pending = false;
        bool closed = false;
        /// Touched on the UI thread only.
        Send send;
    };

public:
    class Address {
    public:
        /// Nothing is scheduled for an empty list.
        void update(const std::vector<Key>& keys) const;

    private:
        friend class AnimationUpdates;
        Address(std::shared_ptr<State> state, kit::Mailbox::Address mailbox)
            : _state{std::move(state)}, _mailbox{std::move(mailbox)} {}
        std::shared_ptr<State> _state;
        kit::Mailbox::Address _mailbox;
    };

    /// UI thread. `window` receives the flushes.
    AnimationUpdates(QObject& window, Send send);
    /// UI thread.
    ~AnimationUpdates();
    AnimationUpdates(const AnimationUpdates&) = delete;
    AnimationUpdates& operator=(const AnimationUpdates&) = delete;

    Address address() const { return Address{_state, _mailbox.address()}; }

private:
    static void _flush(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state = std::make_shared<State>();
    kit::Mailbox _mailbox;
};

}  // namespace zephyn
