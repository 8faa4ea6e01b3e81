#include "core/connection/controller_types.h"

#include <gmock/gmock.h>

#include "core/split/proxifyre_watchdog.h"
#include "support/files.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::IsEmpty;

TEST(ControllerTypes, StatesReadAsTheirValuesAndLogAsTheirMembers) {
    const std::vector<std::tuple<ConnectionState, std::string_view, std::string_view>> cases{
        {ConnectionState::DISCONNECTED, "disconnected", "ConnectionState.DISCONNECTED"},
        {ConnectionState::CONNECTING, "connecting", "ConnectionState.CONNECTING"},
        {ConnectionState::CONNECTED, "connected", "ConnectionState.CONNECTED"},
        {ConnectionState::DEGRADED, "degraded", "ConnectionState.DEGRADED"},
        {ConnectionState::DISCONNECTING, "disconnecting", "ConnectionState.DISCONNECTING"},
        {ConnectionState::SWITCHING, "switching", "ConnectionState.SWITCHING"},
    };
    for (const auto& [state, value, name] : cases) {
        EXPECT_EQ(state_value(state), value);
        EXPECT_EQ(state_name(state), name);
    }
}

TEST(ControllerTypes, TheSocks5HostIsDotOneOfTheFirstIpv4Address) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"[Interface]\nAddress = 10.66.68.7/24\n", "10.66.68.1"},
        {"[Interface]\nAddress = fd42:42::2/64, 10.8.0.5/32\n", "10.8.0.1"},
        {"[Interface]\nAddress = 10.7.0.9\n", "10.7.0.1"},
        {"[Interface]\naddress=10.9.1.2/24\r\n", "10.9.1.1"},
        {"[Interface]\nAddress =  10.0.0/24 , 172.16.5.4/16\n", "172.16.5.1"},
        // The pieces are not read as numbers.
        {"Address = a.b.c.d/24\n", "a.b.c.1"},
        {"[Interface]\nPrivateKey = k\n", "10.66.66.1"},
        {"[Interface]\nAddress =\n", "10.66.66.1"},
        {"[Interface]\nAddress = fd42:42::2/64\n", "10.66.66.1"},
        {"[Interface]\nAddress = 10.0.0/24, 1.2.3.4.5\n", "10.66.66.1"},
        {"", "10.66.66.1"},
    };
    for (const auto& [text, host] : cases) EXPECT_EQ(derive_socks5_host_from_conf(text), host) << text;
}

TEST(ControllerTypes, TheServersAreTheConfFilesOfTheFolderByPathIgnoringCase) {
    const TempFolder folder;
    for (const char* name : {"in.conf", "BR1.conf", "aa.conf", "Ab.CONF", "notes.txt", "conf", "x.conf.bak"}) {
        write_file(folder.path / to_path(name), "[Interface]\nAddress = 10.1.2.3/24\n");
    }
    create_folders(folder.path / "sub.conf");
    create_folders(folder.path / "deeper");
    write_file(folder.path / "deeper" / "DE.conf", "");

    std::vector<std::string> regions;
    for (const ServerEntry& server : available_servers(folder.path)) {
        EXPECT_EQ(server.display_name, server.region);
        EXPECT_EQ(server.config_path,
                  folder.path / to_path(server.region + (server.region == "Ab" ? ".CONF" : ".conf")));
        // The file's Address is not looked at.
        EXPECT_EQ(server.socks5_endpoint(), "10.66.66.1:1080");
        regions.push_back(server.region);
    }
    EXPECT_EQ(regions, (std::vector<std::string>{"aa", "Ab", "BR1", "in"}));

    EXPECT_THAT(available_servers(folder.path / "deeper" / "none"), IsEmpty());
    EXPECT_THAT(available_servers(folder.path / "sub.conf"), IsEmpty());
}

TEST(ControllerTypes, AnEventIsSourceKindAndTimeThenItsFields) {
    ControllerEvent event{.source = EventSource::controller, .kind = EventKind::connected, .ts = 1767000000.25};
    event.fields["region"] = "BR-1";
    event.fields["interface"] = "zephyn-br1";
    EXPECT_EQ(write_json(event.to_json()),
              R"({"source": "controller", "kind": "connected", "ts": 1767000000.25, "region": "BR-1", )"
              R"("interface": "zephyn-br1"})");
    EXPECT_EQ(event["region"], "BR-1");
    EXPECT_TRUE(event["mode"].is_null());

    // A watchdog event keeps the time at which the watchdog queued it, where the time stands.
    ControllerEvent passed_on{.source = EventSource::watchdog, .kind = EventKind::connection_lost, .ts = 20.0};
    passed_on.fields["reason"] = "socks5 down";
    passed_on.fields["ts"] = 10.5;
    EXPECT_EQ(write_json(passed_on.to_json()),
              R"({"source": "watchdog", "kind": "connection_lost", "ts": 10.5, "reason": "socks5 down"})");
}

TEST(ControllerTypes, AFailureReadsAsTheReasonThatTheLogAndTheEventGive) {
    const auto refused = [](Refusal refusal, std::string detail) {
        return Failure{.reason = FailureReason::refused, .refusal = refusal, .detail = std::move(detail)};
    };
    const std::vector<std::pair<Failure, std::string>> cases{
        {refused(Refusal::no_slots, "BR"), "No slots available in BR"},
        {refused(Refusal::quota_exceeded, "used up"), "quota_exceeded: used up"},
        {refused(Refusal::no_subscription, "none"), "no_active_subscription: none"},
        {refused(Refusal::update_required, "0.3.0"), "update_required: min=0.3.0"},
        {refused(Refusal::session_conflict, "busy"), "session_conflict: busy"},
        {refused(Refusal::device_blocked, "locked"), "device_blocked"},
        {refused(Refusal::not_authenticated, "No JWT"), "Slot allocation failed: No JWT"},
        {refused(Refusal::other, "HTTP 500"), "Slot allocation failed: HTTP 500"},
        {{.reason = FailureReason::server_not_found, .detail = "BR1"}, "Server 'BR1' not found"},
        {{.reason = FailureReason::config_unreadable, .detail = "C:\\a.conf: gone"}, "Cannot read C:\\a.conf: gone"},
        {{.reason = FailureReason::tunnel_failed, .detail = "no handshake"}, "WireGuard failed: no handshake"},
        {{.reason = FailureReason::socks5_unreachable, .detail = "10.66.66.1:1080 not reachable within 15s"},
         "SOCKS5 endpoint 10.66.66.1:1080 not reachable within 15s"},
        // A detail is words, never a pattern.
        {{.reason = FailureReason::unexpected, .detail = "{} {0}"}, "Unexpected error: {} {0}"},
    };
    for (const auto& [failure, text] : cases) EXPECT_EQ(failure_text(failure), text);
}

TEST(ControllerTypes, TheWatchdogsEventsArePassedOnUnderTheirOwnNames) {
    for (const WatchdogEventKind kind :
         {WatchdogEventKind::started, WatchdogEventKind::healthy, WatchdogEventKind::stopped,
          WatchdogEventKind::connection_lost, WatchdogEventKind::proxifyre_restarted,
          WatchdogEventKind::proxifyre_restart_failed, WatchdogEventKind::connection_restored,
          WatchdogEventKind::recovering, WatchdogEventKind::recovery_failed, WatchdogEventKind::reconnecting}) {
        EXPECT_EQ(kind_text(passed_on(kind)), watchdog_kind_text(kind));
    }
}

TEST(ControllerTypes, ASnapshotHasItsKeysInOrderWithNullsForWhatIsNone) {
    EXPECT_EQ(write_json(ControllerSnapshot{}.to_json()),
              R"({"state": "disconnected", "server": null, "country": null, "interface": null, )"
              R"("socks5_proxy": null, "mode": "split", "reconnecting": false, "kill_switch_active": false, )"
              R"("watchdog_running": false, "tunnel": {"connected": false, "endpoint": null, "rx_bytes": 0, )"
              R"("tx_bytes": 0, "handshake_age_s": null}})");

    const ControllerSnapshot live{
        .state = ConnectionState::DEGRADED,
        .server = "BR-1",
        .country = "BR",
        .interface_name = "zephyn-br1",
        .socks5_proxy = "10.66.68.1:1080",
        .mode = TunnelMode::full,
        .reconnecting = true,
        .kill_switch_active = true,
        .watchdog_running = true,
        .tunnel = {.connected = true,
                   .endpoint = "203.0.113.7:51820",
                   .rx_bytes = 5'000'000'000,
                   .tx_bytes = 42,
                   .handshake_age_s = 3.5},
    };
    EXPECT_EQ(write_json(live.to_json()),
              R"({"state": "degraded", "server": "BR-1", "country": "BR", "interface": "zephyn-br1", )"
              R"("socks5_proxy": "10.66.68.1:1080", "mode": "full", "reconnecting": true, )"
              R"("kill_switch_active": true, "watchdog_running": true, "tunnel": {"connected": true, )"
              R"("endpoint": "203.0.113.7:51820", "rx_bytes": 5000000000, "tx_bytes": 42, "handshake_age_s": 3.5}})");
}

}  // namespace
}  // namespace zephyn
