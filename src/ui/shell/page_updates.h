// The window's coalesced update: workers hand their changes of the window to the UI thread, and however many come
// between two flushes, one flush applies them all, in the order they came, and then repaints once. A change that
// comes while a flush runs goes out with the next one, which it schedules. Once the window is gone, what was handed
// over and what comes later is dropped. Requests are made on any thread; changes and the repaint run on the UI thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/widgets/mailbox.h"

namespace zephyn {

class PageUpdates {
    struct State {
        std::mutex mutex;
        std::vector<std::function<void()>> changes;
        /// A flush is posted and has not taken the changes yet.
        bool flush_pending = false;
        /// The window is gone.
        bool closed = false;
        std::size_t flushes = 0;
        /// Touched on the UI thread only.
        std::function<void()> repaint;
    };

public:
    /// What a worker keeps: cheap to copy, and safe to use on any thread for as long as it likes.
    class Address {
    public:
        /// Hands `change` (none: only a repaint) to the next flush, and schedules that flush unless one is pending.
        /// Never waits for the UI thread, also not on it: the flush follows once control is back in the event loop.
        void update(std::function<void()> change = {}) const;

    private:
        friend class PageUpdates;
        Address(std::shared_ptr<State> state, kit::Mailbox::Address mailbox)
            : _state{std::move(state)}, _mailbox{std::move(mailbox)} {}
        std::shared_ptr<State> _state;
        kit::Mailbox::Address _mailbox;
    };

    /// UI thread. `window` receives the flushes; `repaint` redraws it once a flush has applied the changes.
    PageUpdates(QObject& window, std::function<void()> repaint);
    /// UI thread. From here on changes are dropped.
    ~PageUpdates();
    PageUpdates(const PageUpdates&) = delete;
    PageUpdates& operator=(const PageUpdates&) = delete;

    Address address() const { return Address{_state, _mailbox.address()}; }
    void update(std::function<void()> change = {}) const { address().update(std::move(change)); }

    /// How many flushes have run.
    std::size_t flushes() const;

private:
    static void _flush(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state = std::make_shared<State>();
    kit::Mailbox _mailbox;
};

}  // namespace zephyn
