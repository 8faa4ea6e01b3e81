#include <map>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "ui/tabs/connection_status.h"
#include "ui/tabs/country_choices.h"

namespace zephyn {
namespace {

using testing::ElementsAreArray;

std::vector<std::string> codes(const std::vector<CountryChoice>& choices) {
    std::vector<std::string> result;
    result.reserve(choices.size());
    for (const auto& choice : choices) result.push_back(choice.code);
    return result;
}

TEST(CountryChoices, FreeSlotsFirstThenByLocalisedNameIgnoringAccents) {
    const std::vector<CountryAvailability> rows{
        {"us", 0, 4},  {"AT", 2, 2},  {"BR", std::nullopt, 3}, {"DE", 1, std::nullopt},
        {"ES", 5, 10}, {"xyz", 1, 1}, {std::nullopt, 1, 1},    {"FR", 3, 10},
    };
    for (const auto& [language, order] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"en", {"AT", "FR", "DE", "ES", "BR", "US"}},  // Austria, France, Germany, Spain | Brazil, United States
             {"pt", {"DE", "AT", "ES", "FR", "BR", "US"}},  // Alemanha, Áustria, Espanha, França | Brasil, Estados...
             {"fr", {"DE", "AT", "ES", "FR", "BR", "US"}}}) {  // Allemagne, Autriche, Espagne, France | Brésil, États
        set_language(language);
        const auto choices = country_choices(rows, [](const std::string& code) { return country_name(code); });
        EXPECT_THAT(codes(choices), ElementsAreArray(order)) << language;
    }
    set_language("en");
    const auto choices = country_choices(rows, [](const std::string& code) { return code; });
    const auto brazil = std::ranges::find(choices, std::string{"BR"}, &CountryChoice::code);
    EXPECT_EQ(brazil->free, 0);  // missing counts are 0
    EXPECT_DOUBLE_EQ(brazil->load, 1.0);
    const auto germany = std::ranges::find(choices, std::string{"DE"}, &CountryChoice::code);
    EXPECT_DOUBLE_EQ(germany->load, 0.0);  // no slots: no load, never negative
}

TEST(CountryChoices, SearchIgnoresCaseAndAccents) {
    struct Case {
        std::string name, query;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{{"Áustria", "aus", true},
                                           {"Áustria", "ÁUS", true},
                                           {"États-Unis", "etats", true},
                                           {"Polónia", "polon", true},
                                           {"Brasil", "", true},
                                           {"Brasil", "  ", true},
                                           {"Brasil", "ch", false}}) {
        EXPECT_EQ(matches_search(c.name, c.query), c.matches) << c.name << " / " << c.query;
    }
}

TEST(CountryChoices, OnlyTwoAsciiLettersNameAFlag) {
    EXPECT_EQ(flag_code("PT"), "pt");
    EXPECT_EQ(flag_code("br"), "br");
    for (const std::string bad : {"", "P", "PRT", "../", "p/", "É", "1a", "p\0"})
        EXPECT_EQ(flag_code(bad), std::nullopt);
}

TEST(CountryChoices, LoadColourThresholds) {
    EXPECT_EQ(load_colour_name(0.9), "#EF4444");
    EXPECT_EQ(load_colour_name(0.7), "#FB923C");
    EXPECT_EQ(load_colour_name(0.6), "#22D3EE");
    EXPECT_EQ(load_colour_name(0.0), "#22D3EE");
}

TEST(CountryChoices, TypedCountryBecomesACodeWhenKnown) {
    const std::vector<CountryChoice> listed{{"BR", "Brazil", 1, 1, 0}};
    EXPECT_EQ(country_text_to_code(" kr ", listed), "KR");
    EXPECT_EQ(country_text_to_code("brazil", listed), "BR");
    EXPECT_EQ(country_text_to_code("Polónia", listed), "PL");
    EXPECT_EQ(country_text_to_code("  South Korea ", listed), "South Korea");
}

PrivateIpRecord ip(std::string country, std::string status, std::optional<std::string> type = std::nullopt,
                   std::string kind = "ip", std::optional<std::string> address = "203.0.113.7") {
    PrivateIpRecord record;
    record.id = 7;
    record.kind = kind;
    record.status = status;
    record.country = country;
    record.ip_type = std::move(type);
    record.endpoint_ip = std::move(address);
    return record;
}

TEST(ConnectionTypes, LockedUnlessAnActiveAddressOrItsAddOn) {
    SubscriptionInfo addons;
    addons.has_private_ip_addon = true;
    addons.has_residential_pool_addon = true;
    struct Case {
        std::optional<SubscriptionInfo> plan;
        std::vector<PrivateIpRecord> ips;
        bool private_ip, residential;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, {}, false, false},
             {addons, {}, true, true},
             {std::nullopt, {ip("PT", "active")}, true, false},
             {std::nullopt, {ip("PT", "active", "residential")}, false, true},
             {std::nullopt, {ip("PT", "pending"), ip("PT", "active", std::nullopt, "request")}, false, false},
             {std::nullopt, {ip("PT", "Active")}, false, false},
         }) {
        EXPECT_TRUE(connection_type_unlocked(ConnectionType::general, c.plan, c.ips));
        EXPECT_EQ(connection_type_unlocked(ConnectionType::private_ip, c.plan, c.ips), c.private_ip);
        EXPECT_EQ(connection_type_unlocked(ConnectionType::residential, c.plan, c.ips), c.residential);
    }
}

TEST(ConnectionTypes, PrivateEntriesKeepTheirOwnRecordEvenWithTheSameText) {
    auto second = ip("pt", "active");
    second.id = 8;
    const auto choices =
        private_choices({ip("PT", "active"), second, ip("BR", "expired"),
                         ip("", "active", "datacenter", "ip", std::nullopt), ip("DE", "active", "residential")});
    ASSERT_EQ(choices.size(), 3U);
    EXPECT_EQ(choices[0].text, "Portugal · 203.0.113.7");
    EXPECT_EQ(choices[1].text, choices[0].text);
    EXPECT_NE(choices[1].key, choices[0].key);
    EXPECT_EQ(choices[1].record->id, 8);
    EXPECT_EQ(choices[2].text, "??");  // no country and no address

    const auto residential = residential_choices();
    ASSERT_EQ(residential.size(), 12U);
    EXPECT_THAT(residential.front().text, testing::StartsWith("Alemanha · "));
    EXPECT_FALSE(residential.front().record);
}

TEST(ConnectionStatus, EachStateHasItsLookAndText) {
    struct Case {
        ConnectionState state;
        bool reconnecting;
        ButtonLook look;
        std::string key;
        bool tap_disconnects;
    };
    for (const Case& c : std::vector<Case>{
             {ConnectionState::DISCONNECTED, false, ButtonLook::idle, "CONN_TAP_TO_OPEN", false},
             {ConnectionState::CONNECTING, false, ButtonLook::opening, "CONN_OPENING", true},
             {ConnectionState::CONNECTED, false, ButtonLook::connected, "", true},
             {ConnectionState::DEGRADED, false, ButtonLook::degraded, "CONN_DEGRADED", true},
             {ConnectionState::DEGRADED, true, ButtonLook::reconnecting, "CONN_RECONNECTING", true},
             {ConnectionState::DISCONNECTING, false, ButtonLook::closing, "CONN_CLOSING", false},
             {ConnectionState::SWITCHING, false, ButtonLook::switching, "CONN_SWITCHING", true},
         }) {
        const StatusLine line = status_line(c.state, c.reconnecting);
        EXPECT_EQ(line.look, c.look) << state_name(c.state);
        EXPECT_EQ(line.key, c.key) << state_name(c.state);
        EXPECT_EQ(line.tap_disconnects, c.tap_disconnects) << state_name(c.state);
        EXPECT_EQ(line.mode_changeable, c.state == ConnectionState::DISCONNECTED);
    }
}

TEST(ConnectionStatus, FailedConnectReasonsAndTheirNotices) {
    struct Case {
        Failure failure;
        FailureNotice notice;
    };
    const auto refused = [](Refusal refusal, std::string detail = {}) {
        return Failure{.reason = FailureReason::refused, .refusal = refusal, .detail = std::move(detail)};
    };
    for (const Case& c : std::vector<Case>{
             {refused(Refusal::quota_exceeded, "Free quota used up"), FailureNotice::quota_dialog},
             {refused(Refusal::device_blocked), FailureNotice::device_blocked_dialog},
             {refused(Refusal::update_required, "0.3.0"), FailureNotice::update_required},
             {refused(Refusal::no_subscription, "No active subscription"), FailureNotice::no_subscription},
             {refused(Refusal::session_conflict, "busy"), FailureNotice::session_conflict},
             {{.reason = FailureReason::socks5_unreachable, .detail = "10.66.66.1:1080 not reachable within 15s"},
              FailureNotice::split_unavailable},
             {refused(Refusal::no_slots, "BR"), FailureNotice::failed_dialog},
             {{.reason = FailureReason::tunnel_failed, .detail = "quota_exceeded"}, FailureNotice::failed_dialog},
             {{}, FailureNotice::failed_dialog},
         }) {
        EXPECT_EQ(failure_notice(c.failure), c.notice) << failure_text(c.failure);
    }
    EXPECT_EQ(required_version(refused(Refusal::update_required, " 0.3.0 ")), "0.3.0");
    EXPECT_EQ(required_version(refused(Refusal::update_required)), "");
}

TEST(ConnectionStatus, EveryRefusalOfTheBackendHasTheNoticeMeantForIt) {
    // One row per refusal: a refusal added to the backend's table fails here until its notice is chosen.
    const std::map<Refusal, FailureNotice> meant{
        {Refusal::no_slots, FailureNotice::failed_dialog},
        {Refusal::quota_exceeded, FailureNotice::quota_dialog},
        {Refusal::no_subscription, FailureNotice::no_subscription},
        {Refusal::update_required, FailureNotice::update_required},
        {Refusal::session_conflict, FailureNotice::session_conflict},
        {Refusal::device_blocked, FailureNotice::device_blocked_dialog},
        {Refusal::not_authenticated, FailureNotice::failed_dialog},
        {Refusal::other, FailureNotice::failed_dialog},
    };
    for (const Refusal refusal : ALL_REFUSALS) {
        const Failure failure{.reason = FailureReason::refused, .refusal = refusal, .detail = "x"};
        const auto row = meant.find(refusal);
        ASSERT_NE(row, meant.end()) << "no notice chosen for the refusal " << failure_text(failure);
        EXPECT_EQ(failure_notice(failure), row->second) << failure_text(failure);
    }
    EXPECT_EQ(meant.size(), ALL_REFUSALS.size());
}

TEST(ConnectionStatus, RatesAndUptime) {
    EXPECT_EQ(format_rate(0), "0 B/s");
    EXPECT_EQ(format_rate(512), "512 B/s");
    EXPECT_EQ(format_rate(12.25 * 1024), "12.2 KB/s");  // halves to even
    EXPECT_EQ(format_rate(1.5 * 1024 * 1024), "1.5 MB/s");
    EXPECT_EQ(format_rate(-5), "0 B/s");
    EXPECT_EQ(format_uptime(42), "00:42");
    EXPECT_EQ(format_uptime(3599), "59:59");
    EXPECT_EQ(format_uptime(90'427), "25:07:07");
}

}  // namespace
}  // namespace zephyn
