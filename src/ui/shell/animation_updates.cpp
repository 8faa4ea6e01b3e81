#include "ui/shell/animation_updates.h"

#include <algorithm>

namespace zephyn {

void AnimationUpdates::Address::update(const std::vector<Key>& keys) const {
    if (keys.empty()) return;
    {
        const std::lock_guard lock{_state->mutex};
        if (_state->closed) return;
        for (const Key key : keys) {
            if (std::ranges::find(_state->dirty, key) == _state->dirty.end()) _state->dirty.push_back(key);
        }
        if (std::exchange(_state->flush_pending, true)) return;
    }
    _mailbox.post([state = _state] { _flush(state); });
}

AnimationUpdates::AnimationUpdates(QObject& window, Send send) : _mailbox{window} {
    _state->send = std::move(send);
}

AnimationUpdates::~AnimationUpdates() {
    {
        const std::lock_guard lock{_state->mutex};
        _state->closed = true;
        _state->dirty.clear();
    }
    _state->send = {};
}

void AnimationUpdates::_flush(const std::shared_ptr<State>& state) {
    std::vector<Key> keys;
    {
        // As with the page: the flag drops as the keys are taken, so that keys named meanwhile get a flush of their
        // own.
        const std::lock_guard lock{state->mutex};
        if (state->closed) return;
        keys.swap(state->dirty);
        state->flush_pending = false;
    }
    if (state->send) state->send(keys);
}

}  // namespace zephyn
