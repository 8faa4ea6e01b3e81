#include "ui/shell/notices.h"

#include "ui/widgets/text.h"

namespace zephyn {

void Notices::Address::snack(std::string message) const {
    // The queue is the mailbox's receiver, so a message that is delivered finds it.
    _mailbox.post([snacks = _snacks, message = std::move(message)] { snacks->show(kit::qt(message)); });
}

void Notices::Address::close(DialogTicket ticket) const {
    _mailbox.post([ticket = std::move(ticket)] { close_now(ticket); });
}

Notices::Notices(QWidget& window)
    : _window{window}, _owned{new kit::SnackQueue{window}}, _snacks{_owned.queue.data()}, _mailbox{*_snacks} {}

DialogTicket Notices::open(kit::Dialog& dialog) {
    dialog.open();
    return DialogTicket{dialog};
}

void Notices::close_now(const DialogTicket& ticket) {
    // A closed dialog is deleted later; until then closing it again does nothing.
    if (ticket._dialog && !ticket._dialog->isNull()) (*ticket._dialog)->close_dialog();
}

void Notices::close() {
    _mailbox.close();
    delete _owned.queue.data();
}

}  // namespace zephyn
