#include "auth/disposable_emails.h"

#include <gmock/gmock.h>

namespace zephyn {
namespace {

TEST(DisposableEmails, OnlyTheExactDomainAfterTheLastAtCounts) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"mailinator.com", false},
        {"user@MailInator.COM  ", true},
        {"@yopmail.com", true},
        {"yopmail.com@gmail.com", false},
        {"a@gmail.com@yopmail.com", true},
        {"a@sub.mailinator.com", false},
        {"a@mailinator.com.", false},
        {"a@notmailinator.com", false},
        {"a@10minutemail.co.uk", true},
        {"someone@gmail.com", false},
    };
    for (const auto& [email, disposable] : cases) EXPECT_EQ(is_disposable(email), disposable) << email;
}

}  // namespace
}  // namespace zephyn
