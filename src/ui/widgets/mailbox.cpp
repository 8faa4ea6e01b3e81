#include "ui/widgets/mailbox.h"

namespace zephyn::kit {

void Mailbox::Address::post(std::function<void()> work) const {
    // The lock keeps the receiver alive while the event is queued; Qt drops the event if the receiver goes before
    // it is delivered.
    const std::lock_guard lock{_state->mutex};
    if (_state->receiver == nullptr) return;
    QMetaObject::invokeMethod(_state->receiver, std::move(work), Qt::QueuedConnection);
}

Mailbox::Mailbox(QObject& receiver) : _state{std::make_shared<State>(&receiver)} {}

Mailbox::~Mailbox() {
    close();
}

void Mailbox::close() {
    const std::lock_guard lock{_state->mutex};
    _state->receiver = nullptr;
}

}  // namespace zephyn::kit
