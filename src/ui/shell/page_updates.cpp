#include "ui/shell/page_updates.h"

namespace zephyn {

void PageUpdates::Address::update(std::function<void()> change) const {
    {
        const std::lock_guard lock{_state->mutex};
        if (_state->closed) return;
        if (change) _state->changes.push_back(std::move(change));
        if (std::exchange(_state->flush_pending, true)) return;
    }
    _mailbox.post([state = _state] { _flush(state); });
}

PageUpdates::PageUpdates(QObject& window, std::function<void()> repaint) : _mailbox{window} {
    _state->repaint = std::move(repaint);
}

PageUpdates::~PageUpdates() {
    std::vector<std::function<void()>> dropped;
    {
        const std::lock_guard lock{_state->mutex};
        _state->closed = true;
        dropped.swap(_state->changes);
    }
    // A flush that is already queued may still be delivered, and finds nothing to do.
    _state->repaint = {};
}

std::size_t PageUpdates::flushes() const {
    const std::lock_guard lock{_state->mutex};
    return _state->flushes;
}

void PageUpdates::_flush(const std::shared_ptr<State>& state) {
    std::vector<std::function<void()>> changes;
    {
        // The flag drops as the changes are taken, so that one that comes during the flush schedules the next.
        const std::lock_guard lock{state->mutex};
        if (state->closed) return;
        changes.swap(state->changes);
        state->flush_pending = false;
        ++state->flushes;
    }
    for (const auto& change : changes) change();
    if (state->repaint) state->repaint();
}

}  // namespace zephyn
