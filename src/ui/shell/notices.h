// The window's notices, for any thread: snack bars, and the close of a dialog by the worker that it started. What a
// worker asks for is posted to the UI thread in order, so a dialog closed before a thank-you snack bar is gone when
// the snack bar opens; once the window is gone, it is dropped. The object itself is made and used on the UI thread.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "ui/widgets/dialog.h"
#include "ui/widgets/mailbox.h"
#include "ui/widgets/snack_bar.h"

namespace zephyn {

/// Names one opened dialog, for the worker that serves it. Cheap to copy on any thread; only the UI thread looks
/// through it.
class DialogTicket {
public:
    DialogTicket() = default;

private:
    friend class Notices;
    explicit DialogTicket(kit::Dialog& dialog) : _dialog{std::make_shared<const QPointer<kit::Dialog>>(&dialog)} {}
    std::shared_ptr<const QPointer<kit::Dialog>> _dialog;
};

class Notices {
public:
    class Address {
    public:
        /// Shows `message` as plain text in a snack bar, after those asked for before it.
        void snack(std::string message) const;
        /// Closes the ticket's dialog if it is still open; any other dialog stays as it is.
        void close(DialogTicket ticket) const;

    private:
        friend class Notices;
        Address(kit::SnackQueue* snacks, kit::Mailbox::Address mailbox)
            : _snacks{snacks}, _mailbox{std::move(mailbox)} {}
        kit::SnackQueue* _snacks;
        kit::Mailbox::Address _mailbox;
    };

    /// Lives no longer than `window`, usually as its member.
    explicit Notices(QWidget& window);
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    Address address() const { return Address{_snacks, _mailbox.address()}; }
    /// Until `close`.
    kit::SnackQueue& snacks() { return *_snacks; }
    /// The window that the dialogs cover: the same whichever tab is shown, or was ever built.
    QWidget& window() const { return _window; }

    /// Opens `dialog` and returns its ticket for the worker that it starts.
    DialogTicket open(kit::Dialog& dialog);
    /// On the UI thread, at once: a dialog's own cancel button.
    static void close_now(const DialogTicket& ticket);

    /// The window shows another screen's notices from now on: the snack bar leaves it, with its watch on the window,
    /// and what workers ask for later is dropped.
    void close();

private:
    /// Deletes the window's queue unless the window has: after the mailbox has stopped taking posts.
    struct Owned {
        ~Owned() { delete queue.data(); }
        QPointer<kit::SnackQueue> queue;
    };

    QWidget& _window;
    Owned _owned;
    /// What is posted is delivered to the queue, so delivery finds it alive.
    kit::SnackQueue* _snacks;
    kit::Mailbox _mailbox;
};

}  // namespace zephyn
