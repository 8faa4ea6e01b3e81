/*
 * Checks plan_figures, which turns a SubscriptionInfo and a point in time into the texts, bars,
 * levels and badges that the plan's screens show, along with its helpers format_bytes, days_text
 * and days_until. The cases are tables: a row names its situation, gives the input and lists the
 * expected output, and one loop runs the rows. Time is passed in rather than read from a clock, so
 * the day counts are the same on any date. The expected texts are English unless a test switches
 * the language, which is shared by the whole process and therefore has to be set back afterwards.
 */
#include "ui/tabs/plan_figures.h"

#include <algorithm>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "support/dates.h"

namespace zephyn {
namespace {

using namespace std::chrono_literals;

// Noon rather than midnight, so that a bare date and a date with a time give different day counts:
// 2026-03-13 is 2 whole days away, 2026-03-13T12:00:00Z is 3. The dereference relies on this
// literal being readable.
const WallTime NOW = *parse_iso_time("2026-03-10T12:00:00Z", Zone::utc);

// Writes the moment that lies from_now after NOW as ISO text in UTC; a negative duration gives a
// moment in the past. The sum may be in a finer unit than WallTime holds, so it is cast back
// before it is formatted.
std::string at(Duration from_now) {
    return iso_time(std::chrono::time_point_cast<WallTime::duration>(NOW + from_now), Zone::utc);
}

// traffic_limit_mb counts in these binary units: with a limit of 100, a use of 70 * MIB is exactly
// 70 %.
constexpr std::int64_t MIB = 1024 * 1024;

// The bar is used / limit, held at 1.0, while the text keeps the true share: 3 GB of 2 GB reads
// 150 % with a full bar. The level changes at the threshold itself, to warning at 0.7 and to
// critical at 0.95. A limit of 0 is still a limit and must give 0 % rather than divide by zero. A
// bytes_used of 0 is a real count, so total_bytes_used steps in only when bytes_used is absent.
TEST(PlanFigures, TrafficAgainstTheLimit) {
    struct Row {
        const char* name;
        SubscriptionInfo info;
        // Need only be a part of the real text. The largest limit uses this: its row names the
        // limit alone, 8589934592.00 GB, which is the top of a signed 64-bit byte count (2^63 /
        // 2^30 = 2^33), so megabytes turned into bytes must stop there instead of overflowing.
        const char* usage_text;
        double bar;
        BarLevel level;
    };
    const std::vector<Row> rows{
        {"no limit",
         {.traffic_limit_mb = std::nullopt, .bytes_used = 50 * MIB},
         "Unlimited traffic",
         0.0,
         BarLevel::normal},
        {"a limit of 0", {.traffic_limit_mb = 0, .bytes_used = 5000}, "5 KB of 0 B used (0%)", 0.0, BarLevel::normal},
        {"overrun",
         {.traffic_limit_mb = 2048, .bytes_used = 3 * 1024 * MIB},
         "3.00 GB of 2.00 GB used (150%)",
         1.0,
         BarLevel::critical},
        {"just under orange",
         {.traffic_limit_mb = 100, .bytes_used = 69 * MIB},
         "69.0 MB of 100.0 MB used (69%)",
         0.69,
         BarLevel::normal},
        {"exactly 0.7",
         {.traffic_limit_mb = 100, .bytes_used = 70 * MIB},
         "70.0 MB of 100.0 MB used (70%)",
         0.7,
         BarLevel::warning},
        {"exactly 0.95",
         {.traffic_limit_mb = 100, .bytes_used = 95 * MIB},
         "95.0 MB of 100.0 MB used (95%)",
         0.95,
         BarLevel::critical},
        {"bytes_used 0 wins over the total",
         {.traffic_limit_mb = 100, .bytes_used = 0, .total_bytes_used = 5000},
         "0 B of 100.0 MB used (0%)",
         0.0,
         BarLevel::normal},
        {"the total stands in for a missing count",
         {.traffic_limit_mb = 100, .total_bytes_used = 75 * MIB},
         "75.0 MB of 100.0 MB used (75%)",
         0.75,
         BarLevel::warning},
        {"no count at all", {.traffic_limit_mb = 1}, "0 B of 1.0 MB used (0%)", 0.0, BarLevel::normal},
        {"a limit beyond counting in bytes",
         {.traffic_limit_mb = std::numeric_limits<std::int64_t>::max(), .bytes_used = 1},
         "8589934592.00 GB",
         0.0,
         BarLevel::normal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PlanFigures figures = plan_figures(row.info, NOW);
        EXPECT_THAT(figures.usage_text, testing::HasSubstr(row.usage_text));
        // traffic exists exactly when a limit was given, 0 included. For the unlimited row the two
        // checks below are skipped, so its bar and level are placeholders.
        EXPECT_EQ(figures.traffic.has_value(), row.info.traffic_limit_mb.has_value());
        if (figures.traffic) {
            // Shares such as 0.69 have no exact binary form, hence the tolerance. The level is
            // compared exactly, since a result a hair under 0.7 would show the wrong colour.
            EXPECT_NEAR(figures.traffic->bar, row.bar, 1e-12);
            EXPECT_EQ(figures.traffic->level, row.level);
        }
    }
}

// The shown name is plan_name, then plan_code, then a dash, and empty text counts as missing at
// both steps. The badge follows the same choice in capitals, with FREE in place of the dash.
// Statuses are matched letter for letter: a missing one looks active, but "Active" with a capital
// gets the neutral look. A status that is not known is shown as it was sent.
TEST(PlanFigures, NamesBadgesAndStatuses) {
    struct Row {
        const char* name;
        SubscriptionInfo info;
        const char* plan_name;
        const char* badge_text;
        Badge badge;
        const char* status_text;
        StatusLook status;
    };
    const std::vector<Row> rows{
        {"nothing at all", {}, "—", "FREE", Badge::free, "Active", StatusLook::active},
        {"empty name, code as written",
         {.plan_code = "Pro", .plan_name = "", .subscription_status = "expired"},
         "Pro",
         "PRO",
         Badge::pro,
         "Expired",
         StatusLook::expired},
        {"a name of its own",
         {.plan_code = "elite", .plan_name = "ISP Pack"},
         "ISP Pack",
         "ISP PACK",
         Badge::isp_pack,
         "Active",
         StatusLook::active},
        {"a code without a badge",
         {.plan_code = "business", .subscription_status = "cancelled"},
         "business",
         "BUSINESS",
         Badge::other,
         "Cancelled",
         StatusLook::neutral},
        {"empty code",
         {.plan_code = "", .subscription_status = "pending_release"},
         "—",
         "FREE",
         Badge::free,
         "Expired",
         StatusLook::lapsing},
        {"a status in other letters",
         {.plan_code = "free", .subscription_status = "Active"},
         "free",
         "FREE",
         Badge::free,
         "Active",
         StatusLook::neutral},
        {"a status of its own",
         {.subscription_status = "on_hold"},
         "—",
         "FREE",
         Badge::free,
         "on_hold",
         StatusLook::neutral},
        {"a status that was sent as no text",
         {.subscription_status = "false"},
         "—",
         "FREE",
         Badge::free,
         "false",
         StatusLook::neutral},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PlanFigures figures = plan_figures(row.info, NOW);
        EXPECT_EQ(figures.plan_name, row.plan_name);
        EXPECT_EQ(figures.badge_text, row.badge_text);
        EXPECT_EQ(figures.badge, row.badge);
        EXPECT_EQ(figures.status_text, row.status_text);
        EXPECT_EQ(figures.status, row.status);
    }
}

// The bar fills as the end comes nearer, by whole days out of 30: 73 hours are 3 days, so 1 - 3/30
// = 0.9. It stays within 0 and 1, so 45 days give 0.0 and not -0.5. Up to 7 days the urgency is
// soon and the level warning; from 8 days both calm down and the banner and notice go empty.
TEST(PlanFigures, CountdownToThePeriodsEnd) {
    struct Row {
        const char* name;
        // An empty sub_period_end falls through to period_end, and an empty period_end to
        // window_end. Offsets count: 2026-03-20T12:00+02:00 is 10:00 UTC, 9 days and 22 hours
        // after NOW, hence 9 days.
        SubscriptionInfo info;
        const char* renewal_text;  // the quota card
        Urgency urgency;
        // Says "Renews" only when auto_renew is true and more than 7 days remain; at 7 days even a
        // renewing plan reads "Expires". The card's renewal_text says "Renews" whatever auto_renew
        // holds.
        const char* countdown_text;
        double countdown_bar;
        BarLevel level;
        const char* banner_text;
        // Equals the banner except once the end has passed: then the banner says so and the notice
        // is empty.
        const char* notice_text;
    };
    const std::vector<Row> rows{
        {"a day and a half",
         {.period_end = at(36h)},
         "Renews in 1 day",
         Urgency::soon,
         "Expires in 1 day",
         1.0 - 1.0 / 30,
         BarLevel::warning,
         "1 day remaining — renew now!",
         "1 day remaining — renew now!"},
        {"hours left",
         {.sub_period_end = at(12h)},
         "Renews today",
         Urgency::today,
         "Expires today — renew now!",
         1.0,
         BarLevel::critical,
         "Expires today — renew now!",
         "Expires today — renew now!"},
        {"just past",
         {.sub_period_end = at(-1h)},
         "Expired",
         Urgency::today,
         "Expired — renew now!",
         1.0,
         BarLevel::critical,
         "Expired — renew now!",
         ""},
        {"three days and an hour",
         {.sub_period_end = at(73h), .auto_renew = true},
         "Renews in 3 days",
         Urgency::soon,
         "Expires in 3 days",
         0.9,
         BarLevel::warning,
         "3 days remaining — renew now!",
         "3 days remaining — renew now!"},
        {"a week, renewing",
         {.sub_period_end = at(7 * 24h + 1h), .auto_renew = true},
         "Renews in 7 days",
         Urgency::soon,
         "Expires in 7 days",
         1.0 - 7.0 / 30,
         BarLevel::warning,
         "7 days remaining — renew now!",
         "7 days remaining — renew now!"},
        {"eight days, renewing",
         {.sub_period_end = at(8 * 24h + 1h), .auto_renew = true},
         "Renews in 8 days",
         Urgency::later,
         "Renews in 8 days",
         1.0 - 8.0 / 30,
         BarLevel::normal,
         "",
         ""},
        {"eight days, not renewing",
         {.sub_period_end = at(8 * 24h + 1h), .auto_renew = false},
         "Renews in 8 days",
         Urgency::later,
         "Expires in 8 days",
         1.0 - 8.0 / 30,
         BarLevel::normal,
         "",
         ""},
        {"45 days",
         {.sub_period_end = at(45 * 24h)},
         "Renews in 45 days",
         Urgency::later,
         "Expires in 45 days",
         0.0,
         BarLevel::normal,
         "",
         ""},
        {"an empty first choice falls through",
         {.period_end = "2026-03-13T13:00:00Z", .sub_period_end = ""},
         "Renews in 3 days",
         Urgency::soon,
         "Expires in 3 days",
         0.9,
         BarLevel::warning,
         "3 days remaining — renew now!",
         "3 days remaining — renew now!"},
        {"the window's end comes last",
         {.period_end = "", .window_end = "2026-03-20T12:00:00.123456+02:00"},
         "Renews in 9 days",
         Urgency::later,
         "Expires in 9 days",
         1.0 - 9.0 / 30,
         BarLevel::normal,
         "",
         ""},
        // The card wants a zone; the tab reads the same text as UTC.
        {"no zone",
         {.sub_period_end = "2026-03-20T12:00:00"},
         "",
         Urgency::later,
         "Expires in 10 days",
         1.0 - 10.0 / 30,
         BarLevel::normal,
         "",
         ""},
        {"no end",
         {.period_end = "", .sub_period_end = "", .window_end = ""},
         "",
         Urgency::no_end,
         "Lifetime / no expiry",
         0.0,
         BarLevel::normal,
         "",
         ""},
        {"an unreadable end",
         {.sub_period_end = "soon"},
         "",
         Urgency::no_end,
         "Lifetime / no expiry",
         0.0,
         BarLevel::normal,
         "",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PlanFigures figures = plan_figures(row.info, NOW);
        EXPECT_EQ(figures.renewal_text, row.renewal_text);
        EXPECT_EQ(figures.urgency, row.urgency);
        EXPECT_EQ(figures.countdown_text, row.countdown_text);
        EXPECT_NEAR(figures.countdown_bar, row.countdown_bar, 1e-9);
        EXPECT_EQ(figures.countdown_level, row.level);
        EXPECT_EQ(figures.banner_text, row.banner_text);
        EXPECT_EQ(figures.notice_text, row.notice_text);
    }
}

// The unit is picked from the exact count before rounding, so one byte below a megabyte reads
// "1024 KB" and not "1.0 MB". KB have no decimals, MB one and GB two. Halves round to the even
// number: 1536 bytes (1.5) and 2560 bytes (2.5) both read "2 KB".
TEST(PlanFigures, BytesInTheirUnit) {
    const std::vector<std::pair<std::int64_t, const char*>> rows{
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"},
        {1'048'575, "1024 KB"},
        {1'048'576, "1.0 MB"},
        {1'073'741'823, "1024.0 MB"},
        {1'073'741'824, "1.00 GB"},
        {3'221'225'472, "3.00 GB"},
    };
    for (const auto& [bytes, text] : rows) EXPECT_EQ(format_bytes(bytes), text) << bytes;
}

TEST(PlanFigures, DayCountsReadAsAPersonWouldInEachLanguage) {
    // The order matters: the text for days ahead, the one for today, the one for the past.
    const DayTexts card{"PRIVATEIP_EXPIRES_IN", "PRIVATEIP_EXPIRES_TODAY", "PRIVATEIP_STATUS_EXPIRED"};
    const std::vector<std::pair<std::string, std::array<const char*, 4>>> rows{
        {"en", {"Expired", "Expires today", "Expires in 1 day", "Expires in 2 days"}},
        {"pt", {"Expirado", "Expira hoje", "Expira em 1 dia", "Expira em 2 dias"}},
        {"es", {"Caducada", "Caduca hoy", "Caduca en 1 día", "Caduca en 2 días"}},
        {"fr", {"Expirée", "Expire aujourd'hui", "Expire dans 1 jour", "Expire dans 2 jours"}},
    };
    for (const auto& [language, texts] : rows) {
        // Must come before any text is built, because the texts below are compared in this
        // language.
        set_language(language);
        for (const std::int64_t days : {-3, 0, 1, 2}) {
            // Shifts the days to an index and folds the past into the first text: -3 gives 0, 0
            // gives 1, 1 gives 2 and 2 gives 3.
            EXPECT_EQ(days_text(days, card), texts.at(static_cast<std::size_t>(std::max<std::int64_t>(days + 1, 0))))
                << language << " " << days;
        }
        // Every screen's counts: none reads "1 days" or a negative count.
        const PlanFigures one = plan_figures({.sub_period_end = at(36h), .auto_renew = true}, NOW);
        for (const std::string& text : {one.renewal_text, one.countdown_text, one.banner_text}) {
            EXPECT_THAT(text, testing::HasSubstr("1 ")) << text;
            // GoogleTest's regular expressions on Windows have no alternatives and no classes.
            for (const char* plural : {"1 days", "1 dias", "1 días", "1 jours"}) {
                EXPECT_THAT(text, testing::Not(testing::HasSubstr(plural))) << text;
            }
        }
        // 50 hours ago is -3 in whole days, a number that must not leak into the text.
        const PlanFigures past = plan_figures({.sub_period_end = at(-50h)}, NOW);
        for (const std::string& text : {past.renewal_text, past.countdown_text}) {
            // Compares characters directly because accented letters are bytes that can be negative
            // as char, which std::isdigit does not accept.
            EXPECT_FALSE(std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; })) << text;
        }
    }
    // The language outlives the test, and the other tables here expect English.
    set_language("en");
}

// Days are rounded down, not towards zero: an hour ago is -1, while 23 hours ahead is 0. That
// keeps "expired" apart from "today". Text without a zone counts as UTC and a bare date as its
// midnight. Empty or unreadable text gives no value, which differs from 0.
TEST(PlanFigures, DaysUntilAnIsoTime) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> rows{
        {"", std::nullopt},
        {"not a time", std::nullopt},
        {at(-1h), -1},
        {at(23h), 0},
        {at(36h), 1},
        {"2026-03-13T12:00:00Z", 3},
        {"2026-03-13T12:00:00", 3},
        {"2026-03-13", 2},
        {"2026-03-13T13:00:00+02:00", 2},
    };
    for (const auto& [text, days] : rows) EXPECT_EQ(days_until(text, NOW), days) << text;
}

}  // namespace
}  // namespace zephyn
