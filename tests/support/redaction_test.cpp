#include "support/redaction.h"

#include <gtest/gtest.h>

namespace zephyn {
namespace {

TEST(Redaction, SecretsGoInEveryFormThatAnAnswerWritesThem) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        // A configuration, as it stands and inside a JSON string.
        {"[Interface]\nPrivateKey = aGVsbG8rL2tleT0=\nAddress = 10.0.0.2/32\n[Peer]\npresharedkey=cHNr\r\n",
         "[Interface]\nPrivateKey = [removed]\nAddress = 10.0.0.2/32\n[Peer]\npresharedkey=[removed]\r\n"},
        {R"({"conf_text": "PrivateKey = aGVs\/bG8=\nDNS = 1.1.1.1"})",
         R"({"conf_text": "PrivateKey = [removed]\nDNS = 1.1.1.1"})"},
        // JSON members, quotes and backslashes in the value, and JSON nested in a JSON string.
        {R"({"access_token": "a.b.c", "token_type": "bearer", "password": "p\"w\\", "x": 1})",
         R"({"access_token": "[removed]", "token_type": "bearer", "password": "[removed]", "x": 1})"},
        {R"({"error": "{\"refresh_token\": \"r-1\\\"x\", \"ok\": true}"})",
         R"({"error": "{\"refresh_token\": \"[removed]\", \"ok\": true}"})"},
        {R"({'client_secret': 's'})", R"({'client_secret': '[removed]'})"},
        // Queries, forms and headers.
        {"GET /cb?code=1&access_token=abc&x=2", "GET /cb?code=1&access_token=[removed]&x=2"},
        {"Authorization: Bearer eyJhbGciOi.J9.x", "Authorization: Bearer [removed]"},
        // Cut short: what is left of the value goes all the same.
        {R"({"password": "half)", R"({"password": "[removed])"},
        // Words that only look like names keep their words.
        {"Invalid Refresh Token: Refresh Token Not Found", "Invalid Refresh Token: Refresh Token Not Found"},
        {R"({"error_code": "refresh_token_not_found", "tokens": "3"})",
         R"({"error_code": "refresh_token_not_found", "tokens": "3"})"},
        {"MyPrivateKey = x and Password=", "MyPrivateKey = x and Password="},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(without_secrets(text), expected) << text;
}

TEST(Redaction, OutsideTextStaysOnItsLine) {
    EXPECT_EQ(escaped_controls("a\r\nb\tc\x1b[2J\x7f"), "a\\r\\nb\\tc\\x1b[2J\\x7f");
    EXPECT_EQ(escaped_controls("next\xc2\x85line\xe2\x80\xa8par\xe2\x80\xa9 \xe2\x80\x99ok\xc3\xa9"),
              "next\\u0085line\\u2028par\\u2029 \xe2\x80\x99ok\xc3\xa9");
    EXPECT_EQ(escaped_controls("bad \xff"), "bad \xef\xbf\xbd");
    // The secret goes before the cut, so that the cut cannot keep a part of it.
    EXPECT_EQ(outside_text("PrivateKey = aGVsbG8rL2tleT0=\nrest", 16), "PrivateKey = [re");
    EXPECT_EQ(outside_text("\xc3\xa9t\xc3\xa9\n", 10), "\xc3\xa9t\xc3\xa9\\n");
}

}  // namespace
}  // namespace zephyn
