#include "core/tunnel/wg_output.h"

#include <gmock/gmock.h>

#include "core/tunnel/tunnel_names.h"
#include "tests/harness/log_capture.h"

namespace zephyn::wireguard {
namespace {

using testing::HasSubstr;
using testing::Not;

const WallTime NOW = WallTime{std::chrono::seconds{1'800'000'100}};

TEST(WgOutput, AStatusComesFromTheFirstPeerLine) {
    struct Case {
        std::string_view dump;
        TunnelStatus expected;
    };
    for (const auto& [dump, expected] : {
             Case{"priv\tpub\t51820\toff\npeer\t(none)\t127.0.0.1:51820\t10.66.66.0/24\t1800000090\t92\t148\t25\n"
                  "other\t(none)\t127.0.0.2:51820\t10.0.0.0/8\t0\t0\t0\toff\n",
                  {"t", true, "127.0.0.1:51820", 10.0, 148, 92}},
             // Seven fields are enough.
             Case{"priv\tpub\t51820\toff\r\n\r\npeer\t(none)\t(none)\t\t1800000000\t5\t6\r\n",
                  {"t", true, std::nullopt, 100.0, 6, 5}},
             Case{"priv\tpub\t51820\toff\npeer\t(none)\t127.0.0.1:51820\t\t0\t92\t148\toff\n",
                  {"t", false, "127.0.0.1:51820", std::nullopt, 148, 92}},
             Case{"priv\tpub\t51820\toff\npeer\t(none)\te\t\tsoon\tmany\t148\toff\n",
                  {"t", false, "e", std::nullopt, 0, 0}},
             Case{"priv\tpub\t51820\toff\n", {"t", false}},
         }) {
        EXPECT_EQ(parse_wg_dump("t", dump, NOW), expected) << dump;
    }
}

TEST(WgOutput, AnUnexpectedDumpIsLoggedWithoutItsFields) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"peer\tpreshared-secret\t127.0.0.1:51820\t10.0.0.0/8\t1\t2\n",
         "Unexpected wg dump format: a peer line of 6 field(s) and 52 characters"},
        // Without tabs the preshared key is not the second field but somewhere in the one.
        {"peer preshared-secret 127.0.0.1:51820 10.0.0.0/8 1 2 3 off\n",
         "Unexpected wg dump format: a peer line of 1 field(s) and 58 characters"},
    };
    for (const auto& [peer_line, logged] : cases) {
        const LogCapture log;
        const TunnelStatus status = parse_wg_dump("t", "private-key\tpub\t1\toff\n" + std::string{peer_line}, NOW);
        EXPECT_FALSE(status.connected);
        EXPECT_THAT(log.text(), HasSubstr(logged));
        EXPECT_THAT(log.text(), Not(HasSubstr("secret")));
        EXPECT_THAT(log.text(), Not(HasSubstr("private-key")));
    }
}

TEST(WgOutput, AConflictIsTheFirstTunnelWithOurKeyOrServer) {
    const std::string dump =
        "odd\tour-key\tpub\t1\toff\tsixth\n"
        "home\thome-key\thome-pub\t51820\toff\n"
        "home\tpeer1\t(none)\t127.0.0.9:51820\t0.0.0.0/0\t0\t0\t0\toff\n"
        "Zephyn_br\tour-key\tour-pub\t51821\toff\n"
        "Zephyn_br\tpeer2\t(none)\t(none)\t10.0.0.0/8\t0\t0\t0\n"
        "work\tpeer3\t(none)\t127.0.0.1:51820\t10.0.0.0/8\t0\t0\t0\toff\n";
    struct Case {
        std::string_view private_key;
        std::string_view endpoint;
        std::optional<std::string> conflict;
    };
    for (const auto& [private_key, endpoint, conflict] : {
             Case{"our-key", "127.0.0.1:51820", "Zephyn_br"},
             Case{"", "127.0.0.1:51820", "work"},
             Case{"new-key", "127.0.0.9:51820", "home"},
             // "(none)" is no endpoint, and matches no configuration.
             Case{"new-key", "", std::nullopt},
             Case{"home-pub", "(none)", std::nullopt},
         }) {
        const std::vector<std::string> endpoints =
            endpoint.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string{endpoint}};
        EXPECT_EQ(find_conflict(dump, private_key, endpoints), conflict) << private_key << " " << endpoint;
    }
}

TEST(WgOutput, TheServerAnswersAtHostOneOfTheFirstIpv4Range) {
    struct Case {
        std::string_view allowed_ips;
        std::optional<std::string> gateway;
    };
    for (const auto& [allowed_ips, gateway] : {
             Case{"peer\t10.66.66.0/24 10.66.66.1/32\n", "10.66.66.1"},
             Case{"peer\tfd42::/64 127.66.66.0/24\n", "127.66.66.1"},
             Case{"peer\t0.0.0.0/0 ::/0\n", "0.0.0.1"},
             Case{"peer\t(none)\nother\t::/0\n", std::nullopt},
             Case{"", std::nullopt},
         }) {
        EXPECT_EQ(tunnel_gateway(allowed_ips), gateway) << allowed_ips;
    }
}

TEST(WgOutput, PingsAverageInTheUsersLanguage) {
    EXPECT_EQ(ping_average_ms("    Minimum = 20ms, Maximum = 26ms, Average = 23ms\n"), 23);
    EXPECT_EQ(ping_average_ms("    M\xC3\xADnimo = 0ms, M\xC3\xA1ximo = 0ms, M\xC3\xA9"
                              "dia = 0ms\n"),
              0);
    EXPECT_EQ(ping_average_ms("Mittelwert = 7ms"), 7);
    EXPECT_EQ(ping_average_ms("Request timed out.\n"), std::nullopt);
    EXPECT_EQ(ping_average_ms("Moyenne = 23ms\n"), std::nullopt);
}

TEST(TunnelNames, OursBeginWithOurPrefixInItsCase) {
    struct Case {
        std::string_view region;
        std::string_view name;
    };
    for (const auto& [region, name] : {
             Case{"br", "Zephyn_br"},
             Case{"Private IP", "Zephyn_Private_IP"},
             Case{"", "Zephyn_default"},
             Case{"s\xC3\xA3o-paulo", "Zephyn_s_o_paulo"},
             Case{"-", "Zephyn__"},
         }) {
        EXPECT_EQ(interface_name_for(region), name) << region;
    }
    // WireGuard for Windows takes 32 characters at most; a digest of the whole region keeps each server's name its own,
    // and the same at every connect.
    const std::string long_region = "BR S\xC3\xA3o Paulo, the second server of the south";
    const std::string shortened = interface_name_for(long_region);
    EXPECT_EQ(shortened.size(), 32U);
    EXPECT_TRUE(shortened.starts_with("Zephyn_BR_S_o_Paulo__th_")) << shortened;
    EXPECT_EQ(interface_name_for(long_region), shortened);
    EXPECT_NE(interface_name_for("BR S\xC3\xA3o Paulo, the third server of the south"), shortened);
    EXPECT_EQ(interface_name_for(std::string(25, 'x')), "Zephyn_" + std::string(25, 'x'));
    EXPECT_EQ(interface_name_for(std::string(26, 'x')).size(), 32U);

    for (const std::string_view ours : {"Zephyn_br", "Trelvik_de"}) EXPECT_TRUE(is_our_tunnel(ours)) << ours;
    for (const std::string_view others : {"zephyn_br", "Zephyn", "IN", ""})
        EXPECT_FALSE(is_our_tunnel(others)) << others;
}

}  // namespace
}  // namespace zephyn::wireguard
