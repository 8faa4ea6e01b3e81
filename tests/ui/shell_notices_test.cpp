#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

#include "support/thread.h"
#include "ui/shell/notices.h"
#include "ui/widgets/button.h"

namespace zephyn {
namespace {

void settle() {
    for (int round = 0; round < 5; ++round) QApplication::processEvents();
}

struct NoticesTest : testing::Test {
    void SetUp() override {
        window.resize(960, 920);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    kit::Dialog* dialog(const QString& title) {
        auto* made = new kit::Dialog{window, {title}};
        made->add_action(new kit::Button{"Cancel", kit::Variant::text});
        return made;
    }

    /// As a request dialog's worker does once the backend has taken the request.
    void worker_closes(const DialogTicket& ticket, const std::string& thanks = {}) {
        const Thread worker = start_thread("request", [address = notices.address(), ticket, thanks] {
            address.close(ticket);
            if (!thanks.empty()) address.snack(thanks);
        });
        ASSERT_TRUE(worker.join(get_clock(), 30s));
    }

    QWidget window;
    Notices notices{window};
};

TEST_F(NoticesTest, AWorkerClosesOnlyItsOwnDialogAndOnlyWhileItIsOpen) {
    kit::Dialog* request = dialog("Request a country");
    const DialogTicket request_ticket = notices.open(*request);
    kit::Dialog* quota = dialog("Quota reached");
    notices.open(*quota);
    bool snack_before_close = false;
    QObject::connect(request, &kit::Dialog::closed,
                     [&] { snack_before_close = !notices.snacks().showing().isEmpty(); });
    const QSignalSpy request_closed{request, &kit::Dialog::closed};

    // Its dialog is not on top: the one on top stays, and the thanks come after the close.
    worker_closes(request_ticket, "Thanks, <b>we</b> got it");
    EXPECT_EQ(request_closed.count(), 0);  // not before the UI thread gets to it
    settle();
    EXPECT_EQ(request_closed.count(), 1);
    EXPECT_FALSE(snack_before_close);
    EXPECT_EQ(kit::Dialog::top(window), quota);
    EXPECT_EQ(notices.snacks().showing(), "Thanks, <b>we</b> got it");

    // The user cancelled first, and another dialog opened since: the late worker closes nothing.
    kit::Dialog* second = dialog("Request a private IP");
    const DialogTicket second_ticket = notices.open(*second);
    Notices::close_now(second_ticket);
    kit::Dialog* third = dialog("Update required");
    notices.open(*third);
    worker_closes(second_ticket);
    worker_closes(request_ticket);  // long deleted
    settle();
    EXPECT_EQ(kit::Dialog::top(window), third);
    EXPECT_TRUE(third->isVisible());
    EXPECT_TRUE(quota->isVisible());
}

TEST(Notices, WhatComesForAWindowThatIsGoneIsDropped) {
    auto window = std::make_unique<QWidget>();
    auto notices = std::make_unique<Notices>(*window);
    const Notices::Address address = notices->address();
    address.snack("queued, then the window goes");
    notices.reset();
    window.reset();
    const Thread worker = start_thread("late", [address] { address.snack("late"); });
    ASSERT_TRUE(worker.join(get_clock(), 30s));
    settle();
}

}  // namespace
}  // namespace zephyn
