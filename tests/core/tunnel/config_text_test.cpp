#include "core/tunnel/config_text.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "support/text.h"

namespace zephyn::wireguard {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// The text of a slot, as the backend sends it.
constexpr std::string_view SLOT =
    "[Interface]\nPrivateKey = client-key\nAddress = 10.66.66.2/32, fd42:42:42::2/128\n"
    "DNS = 10.66.66.1, fd42:42:42::1\n\n[Peer]\nPublicKey = server-key\nAllowedIPs = 0.0.0.0/0, ::/0\n"
    "Endpoint = 127.0.0.1:51820\n";

TEST(ConfigText, AFieldIsTheFirstKeyLineWithAValue) {
    struct Case {
        std::string_view text;
        std::string_view name;
        std::optional<std::string> value;
    };
    for (const auto& [text, name, value] : {
             Case{"Address = 10.0.0.2/32\n[Peer]\nAddress = 10.0.0.3/32\n", "Address", "10.0.0.2/32"},
             Case{"[Peer]\n  endpoint=host:51820  \r\n", "Endpoint", "host:51820"},
             Case{"AllowedIPs = 10.0.0.0/24, 10.0.0.1/32", "allowedips", "10.0.0.0/24, 10.0.0.1/32"},
             Case{"# Address = 10.0.0.2/32\n", "Address", std::nullopt},
             Case{"AddressV6 = fd00::2\n", "Address", std::nullopt},
             // The name is matched literally.
             Case{"Address = 10.0.0.2\n", "A.dress", std::nullopt},
             // An empty value never takes the next line's text.
             Case{"DNS =\n[Peer]\n", "DNS", std::nullopt},
             Case{"DNS =  \n[Peer]\nDNS = 10.0.0.1\n", "DNS", "10.0.0.1"},
             // WireGuard reads a line only up to its "#".
             Case{"Endpoint = vpn.example:51820 # main server\n", "Endpoint", "vpn.example:51820"},
             Case{"DNS = # none yet\nDNS = 10.0.0.1\n", "DNS", "10.0.0.1"},
         }) {
        EXPECT_EQ(extract_field(text, name), value) << text;
    }
}

TEST(ConfigText, AKeepAliveIsAddedOnlyWhereNoneIsSet) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    for (const auto& [text, expected] : {
             // A value set anywhere, 0 included, is kept, line ends and all.
             Case{"[Interface]\r\npersistentkeepalive=0\r\n[Peer]\r\nEndpoint = e\r\n",
                  "[Interface]\r\npersistentkeepalive=0\r\n[Peer]\r\nEndpoint = e\r\n"},
             Case{"# PersistentKeepalive = 5\n[Peer]\nEndpoint = e\n",
                  "# PersistentKeepalive = 5\n[Peer]\nEndpoint = e\nPersistentKeepalive = 25\n"},
             // After the last line of the first [Peer] that is not blank, a comment included.
             Case{"[Peer]\nEndpoint = e\n# spare\n\n\n[Peer]\nEndpoint = f\n",
                  "[Peer]\nEndpoint = e\n# spare\nPersistentKeepalive = 25\n\n\n[Peer]\nEndpoint = f\n"},
             Case{"[Interface]\n[PEER]", "[Interface]\n[PEER]\nPersistentKeepalive = 25"},
             Case{"[Peer]\n\n\n", "[Peer]\nPersistentKeepalive = 25\n\n\n"},
             Case{"[Peer]\r\nEndpoint = e\r\n", "[Peer]\nEndpoint = e\nPersistentKeepalive = 25\n"},
             Case{"[Peer]\rEndpoint = e\r", "[Peer]\nEndpoint = e\nPersistentKeepalive = 25"},
             // No [Peer] header: unchanged.
             Case{"[ Peer ]\r\nEndpoint = e", "[ Peer ]\r\nEndpoint = e"},
             Case{"[Peer] # main\nEndpoint = e\n", "[Peer] # main\nEndpoint = e\n"},
         }) {
        EXPECT_EQ(inject_keepalive_if_missing(text), expected) << text;
    }
}

TEST(ConfigText, TheModeAloneDecidesWhatTheTunnelCarries) {
    struct Case {
        std::string_view text;
        TunnelMode mode;
        std::string_view expected;
    };
    for (const auto& [text, mode, expected] : {
             Case{SLOT, TunnelMode::split,
                  "[Interface]\nPrivateKey = client-key\nAddress = 10.66.66.2/32, fd42:42:42::2/128\n"
                  "DNS = 10.66.66.1, fd42:42:42::1\n\n[Peer]\nPublicKey = server-key\n"
                  "AllowedIPs = 10.66.66.0/24, 10.66.66.1/32\nEndpoint = 127.0.0.1:51820\n"},
             Case{"[Interface]\nDNS = 10.66.66.1\n[Peer]\n  allowedips = 10.66.66.0/24 # old\n", TunnelMode::full,
                  "[Interface]\nDNS = 10.66.66.1\n[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0\n"},
             // WireGuard adds up every AllowedIPs line of a peer: only the first stays. Later peers are not touched.
             Case{"[Peer]\nAllowedIPs=10.1.1.0/24\nEndpoint = e\nALLOWEDIPS = 0.0.0.0/0\n[Peer]\nAllowedIPs = "
                  "1.0.0.0/8\n",
                  TunnelMode::full,
                  "[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = e\n[Peer]\nAllowedIPs = 1.0.0.0/8\n"},
             // No line is recognised: one is added after the body's last line that is not blank.
             Case{"[Peer]\nAllowed IPs = 1.0.0.0/8\nallowed_ips = 1.0.0.0/8\n# AllowedIPs = 1.0.0.0/8\n\n[Interface]\n",
                  TunnelMode::full,
                  "[Peer]\nAllowed IPs = 1.0.0.0/8\nallowed_ips = 1.0.0.0/8\n# AllowedIPs = 1.0.0.0/8\n"
                  "AllowedIPs = 0.0.0.0/0, ::/0\n\n[Interface]\n"},
             Case{"[Peer]\nPersistentKeepalive = 25", TunnelMode::split,
                  "[Peer]\nPersistentKeepalive = 25\nAllowedIPs = 10.0.0.0/8"},
             // Without an IPv4 address the subnet falls back; the IPv4 DNS servers still go through the tunnel.
             Case{"Address = fd42::2/128\nDNS = 10.66.66.1, 10.66.66.1, fd42::1\n[Peer]\nAllowedIPs = ::/0\n",
                  TunnelMode::split,
                  "Address = fd42::2/128\nDNS = 10.66.66.1, 10.66.66.1, fd42::1\n[Peer]\n"
                  "AllowedIPs = 10.0.0.0/8, 10.66.66.1/32, 10.66.66.1/32\n"},
             Case{"[Interface]\r\nAddress = 10.1.2.3/32\r\n", TunnelMode::full,
                  "[Interface]\r\nAddress = 10.1.2.3/32\r\n"},
         }) {
        EXPECT_EQ(rewrite_allowed_ips_for_mode(text, mode), expected) << text;
    }
}

TEST(ConfigText, SplitSubnetsAndDnsServers) {
    struct Subnet {
        std::string_view address;
        std::string_view subnet;
    };
    for (const auto& [address, subnet] : {
             Subnet{"10.66.66.2/32", "10.66.66.0/24"},
             Subnet{"fd42:42:42::2/128, 10.66.66.2/32", "10.66.66.0/24"},
             Subnet{"fd42:42:42::2/128", "10.0.0.0/8"},
             Subnet{"10.66.66/24", "10.0.0.0/8"},
             Subnet{"a.b.c.d/32", "a.b.c.0/24"},
             Subnet{"", "10.0.0.0/8"},
         }) {
        EXPECT_EQ(derive_split_subnet(address), subnet) << address;
    }
    // Only what Windows reads as an IPv4 server: the rest are search domains, which no route is for.
    EXPECT_THAT(parse_dns_ipv4(" 10.66.66.1, fd42:42:42::1, 300.1.1.1, 10.66.66, a.b.c.d, 1. 2.3.4, 1.2 3.4.5,"
                               " 010.066.066.001 ,+1.2.3.4, 1.2.3.4.5, 10.66.66.2"),
                ElementsAre("10.66.66.1", "10.66.66.2"));
    EXPECT_THAT(parse_dns_ipv4(""), IsEmpty());
}

TEST(ConfigText, DnsEntriesReachTheTunnelAsWindowsReadsThem) {
    struct Case {
        std::string_view dns;
        /// The DNS line that is installed, or none; and what split mode sends through the tunnel besides the subnet.
        std::optional<std::string_view> line;
        std::string_view split_extra;
    };
    for (const auto& [dns, line, split_extra] : {
             Case{"DNS = 10.66.66.1, fd42:42:42::1", "DNS = 10.66.66.1, fd42:42:42::1", ", 10.66.66.1/32"},
             // WireGuard for Windows takes what is no address as a search domain: no server, and no route.
             Case{"DNS = 010.066.066.001, +10.66.66.2, 10.66. 66.3", "DNS = 010.066.066.001, +10.66.66.2, 10.66. 66.3",
                  ""},
             Case{"DNS = 10.66.66.1, corp_internal, 1.2.3.4.5", "DNS = 10.66.66.1, corp_internal, 1.2.3.4.5",
                  ", 10.66.66.1/32"},
             Case{"DNS = fe80::1%3, 300.1.1.1", "DNS = fe80::1%3, 300.1.1.1", ""},
             // An empty entry, which makes WireGuard refuse the whole file, goes; the others stay as written.
             Case{"dns=1.1.1.1,,FD42:0:0::1 # resolvers", "DNS = 1.1.1.1, FD42:0:0::1", ", 1.1.1.1/32"},
             Case{"DNS = , ,", std::nullopt, ""},
             // Nor does WireGuard take any key without a value.
             Case{"DNS = # later\nMTU =\nDNS = 10.66.66.1", "DNS = 10.66.66.1", ", 10.66.66.1/32"},
         }) {
        const std::string text = "[Interface]\nPrivateKey = k\nAddress = 10.66.66.2/32\n" + std::string{dns} +
                                 "\n\n[Peer]\nPublicKey = s\nEndpoint = 127.0.0.1:51820\n";
        for (const TunnelMode mode : {TunnelMode::split, TunnelMode::full}) {
            const std::vector<std::string> lines = split_lines(prepare_config_text({.raw_text = text, .mode = mode}));
            const auto dns_line =
                std::ranges::find_if(lines, [](const std::string& each) { return to_lower(each).starts_with("dns"); });
            EXPECT_EQ(dns_line == lines.end() ? std::nullopt : std::optional<std::string>{*dns_line}, line) << dns;
            EXPECT_THAT(lines,
                        Contains(mode == TunnelMode::full ? std::string{"AllowedIPs = 0.0.0.0/0, ::/0"}
                                                          : "AllowedIPs = 10.66.66.0/24" + std::string{split_extra}))
                << dns;
            EXPECT_THAT(lines, testing::Not(Contains(testing::EndsWith("=")))) << dns;
        }
    }
}

TEST(ConfigText, ScriptsAreRefusedInEveryConfiguration) {
    // WireGuard for Windows runs them as SYSTEM where an administrator allows scripts: no server may have that.
    for (const std::string_view line :
         {"PreUp = calc.exe", "postup=cmd /c whoami", "  PreDown =", "POSTDOWN = x # on the way out"}) {
        const std::string text = "[Interface]\nPrivateKey = k\nAddress = 10.66.66.2/32\n" + std::string{line} +
                                 "\n[Peer]\nPublicKey = s\nEndpoint = 127.0.0.1:51820\n";
        try {
            prepare_config_text({.raw_text = text});
            ADD_FAILURE() << "installed " << line;
        } catch (const WireGuardError& error) {
            const std::string key = trim(std::string{line}.substr(0, std::string_view{line}.find('=')));
            EXPECT_EQ(error.what(), "The configuration runs a script (" + key +
                                        "), which this program never installs; ask the server's operator for one "
                                        "without it")
                << line;
        }
    }
    EXPECT_NO_THROW(prepare_config_text({.raw_text = "[Interface]\nPrivateKey = k\n# PostUp = x\n[Peer]\n"}));
}

TEST(ConfigText, ARoutingTableIsOneWireGuardTakes) {
    struct Case {
        std::string_view line;
        bool taken;
    };
    for (const auto& [line, taken] : {
             Case{"Table = off", true},
             Case{"table=auto", true},
             Case{"Table = main # the default", true},
             Case{"Table = 051820", true},
             Case{"Table = 4294967295", true},
             // Without a value the line goes, as every such line does.
             Case{"Table =", true},
             Case{"Table = foo", false},
             Case{"Table = Auto", false},
             Case{"Table = -1", false},
             Case{"Table = +5", false},
             Case{"Table = 4294967296", false},
             Case{"Table = 0x10", false},
             Case{"Table = 1 2", false},
         }) {
        const std::string text = "[Interface]\nPrivateKey = k\n" + std::string{line} + "\n[Peer]\nPublicKey = s\n";
        try {
            prepare_config_text({.raw_text = text});
            EXPECT_TRUE(taken) << line;
        } catch (const WireGuardError& error) {
            EXPECT_FALSE(taken) << line;
            EXPECT_THAT(error.what(), testing::HasSubstr("routing table")) << line;
        }
    }
}

TEST(ConfigText, ATextLargerThanAnyRealConfigurationIsRefusedAtOnce) {
    std::string text = "[Interface]\nPrivateKey = k\nAddress = 10.66.66.2/32\n[Peer]\nPublicKey = s\n";
    for (int line = 0; line < 20'000; ++line) text += "AllowedIPs=\n";
    const auto started = std::chrono::steady_clock::now();
    try {
        prepare_config_text({.raw_text = text});
        ADD_FAILURE() << "a text of " << text.size() << " bytes was prepared";
    } catch (const WireGuardError& error) {
        EXPECT_EQ(error.what(), fmt::format("The configuration is {} bytes, more than the 65536 that any real one "
                                            "needs; it is refused",
                                            text.size()));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
}

TEST(ConfigText, ManyAllowedIpsLinesAreRewrittenInOnePass) {
    // About 2 KiB, as a real configuration at its largest.
    std::string text = "[Interface]\nPrivateKey = k\nAddress = 10.66.66.2/32\n[Peer]\nPublicKey = s\n";
    std::string expected = text + "AllowedIPs = 0.0.0.0/0, ::/0\n";
    for (int at = 0; at < 80; ++at) {
        text += fmt::format("AllowedIPs = 10.{}.0.0/16\n", at);
        if (at % 20 == 0) {
            text += fmt::format("# range {}\n", at);
            expected += fmt::format("# range {}\n", at);
        }
    }
    text += "Endpoint = 127.0.0.1:51820\n\n[Peer]\nPublicKey = t\nAllowedIPs = 10.99.0.0/16\n";
    expected += "Endpoint = 127.0.0.1:51820\n\n[Peer]\nPublicKey = t\nAllowedIPs = 10.99.0.0/16\n";
    ASSERT_GT(text.size(), 1800U);
    ASSERT_LT(text.size(), 2500U);
    EXPECT_EQ(prepare_config_text({.raw_text = text, .mode = TunnelMode::full}),
              expected.substr(0, expected.find("Endpoint")) + "Endpoint = 127.0.0.1:51820\nPersistentKeepalive = 25\n" +
                  expected.substr(expected.find("\n\n[Peer]") + 1));

    // Its time grows with the text, not with its square: 720 KB of lines in well under five seconds, where the square
    // took minutes.
    std::string huge = "[Peer]\n";
    for (int line = 0; line < 60'000; ++line) huge += "AllowedIPs=\n";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(rewrite_allowed_ips_for_mode(huge, TunnelMode::full), "[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ConfigText, RendersFromFieldsAndNamesWhatIsMissing) {
    WireGuardConfig config{.region = "br",
                           .private_key = "client-key",
                           .address = "10.66.66.2/32",
                           .server_endpoint = "127.0.0.1:51820",
                           .server_public_key = "server-key",
                           .preshared_key = "shared",
                           .mtu = 1380};
    EXPECT_EQ(render_config(config),
              "[Interface]\nPrivateKey = client-key\nAddress = 10.66.66.2/32\nDNS = 1.1.1.1, 9.9.9.9\nMTU = 1380\n\n"
              "[Peer]\nPublicKey = server-key\nPresharedKey = shared\nAllowedIPs = 10.66.66.0/24\n"
              "Endpoint = 127.0.0.1:51820\nPersistentKeepalive = 25\n");

    config = {.region = "br", .address = "10.66.66.2/32", .server_endpoint = "e", .server_public_key = "server-key"};
    config.private_key = "client-key";
    config.dns = "";
    config.mode = TunnelMode::full;
    config.persistent_keepalive = 0;
    EXPECT_EQ(render_config(config),
              "[Interface]\nPrivateKey = client-key\nAddress = 10.66.66.2/32\n\n[Peer]\nPublicKey = server-key\n"
              "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = e\nPersistentKeepalive = 0\n");

    try {
        render_config({.region = "br", .address = "10.66.66.2/32", .server_endpoint = "e"});
        ADD_FAILURE() << "rendered without keys";
    } catch (const WireGuardError& error) {
        EXPECT_STREQ(error.what(), "Cannot render config; missing fields: private_key, server_public_key");
    }
}

}  // namespace
}  // namespace zephyn::wireguard
