#include "core/connection/proxifyre_config.h"

#include <gmock/gmock.h>

#include "support/files.h"
#include "support/text.h"
#include "support/windows_path.h"
#include "tests/harness/log_capture.h"
#include "tests/harness/simulation.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

class ProxifyreConfig : public testing::Test {
protected:
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{folder.path})
            names.push_back(path_text(entry.path().filename()));
        std::ranges::sort(names);
        return names;
    }

    LogCapture log;
    TempFolder folder;
    const fs::path file = folder.path / "app-config.json";
};

TEST_F(ProxifyreConfig, TheFileIsIndentedAsciiJsonWithCrLf) {
    write_file(file, "{\"old\": true, \"much longer than the new file will be\": [1, 2, 3, 4, 5, 6, 7, 8, 9]}\n");
    const ServerEntry server{.region = "BR-1", .display_name = "BR BR-1", .socks5_host = "10.66.68.1"};
    write_proxifyre_config(folder.path, {R"(C:\Program Files\Tool\tool.exe)", "D:\\Jogos\\A\u00e7\u00e3o", "firefox"},
                           server);

    EXPECT_EQ(read_file(file), join(
                                   {
                                       R"({)",
                                       R"(  "logLevel": "Info",)",
                                       R"(  "proxies": [)",
                                       R"(    {)",
                                       R"(      "appNames": [)",
                                       R"(        "C:\\Program Files\\Tool\\tool.exe",)",
                                       R"(        "D:\\Jogos\\A\u00e7\u00e3o",)",
                                       R"(        "firefox")",
                                       R"(      ],)",
                                       R"(      "socks5ProxyEndpoint": "10.66.68.1:1080",)",
                                       R"(      "supportedProtocols": [)",
                                       R"(        "TCP",)",
                                       R"(        "UDP")",
                                       R"(      ])",
                                       R"(    })",
                                       R"(  ])",
                                       R"(})",
                                   },
                                   "\r\n"));
    EXPECT_EQ(files(), std::vector<std::string>{"app-config.json"});
    EXPECT_THAT(log.text(), HasSubstr("Wrote ProxiFyre config: 3 apps -> 10.66.68.1:1080"));

    write_proxifyre_config(folder.path, {}, ServerEntry{.region = "in"});
    EXPECT_THAT(read_file(file), HasSubstr("\"appNames\": [],\r\n      \"socks5ProxyEndpoint\": \"10.66.66.1:1080\","));
    EXPECT_THAT(log.text(), HasSubstr("Wrote ProxiFyre config: 0 apps -> 10.66.66.1:1080"));
}

TEST(ProxifyreFolders, AFolderEntrySendsOnlyTheProgramsInsideIt) {
    Simulation sim;
    const fs::path games = sim.disk.path / "Games";
    for (const char* folder : {"Star", "Star Racer 2"}) create_folders(games / folder);
    const std::string star = windows_path::normalize(path_text(games / "Star"));
    const fs::path workdir = sim.world.folders.BASE_DIR / "ProxiFyre";
    write_proxifyre_config(workdir, {star, "firefox"}, ServerEntry{.region = "BR-1", .socks5_host = "127.9.1.1"});
    const auto proxifyre = sim.world.machine.spawn({path_text(workdir / "ProxiFyre.exe")}, {.working_dir = workdir});
    sim.clock.settle();

    struct Case {
        std::string program;
        std::optional<std::string> endpoint;
    };
    for (const auto& [program, endpoint] : {
             Case{star + "\\star.exe", "127.9.1.1:1080"},
             Case{to_upper(star) + "\\BIN\\STAR.EXE", "127.9.1.1:1080"},
             Case{windows_path::normalize(path_text(games / "Star Racer 2" / "racer.exe")), std::nullopt},
             Case{star + "Racer.exe", std::nullopt},
             Case{"C:\\Program Files\\Mozilla Firefox\\firefox.exe", "127.9.1.1:1080"},
         }) {
        EXPECT_EQ(sim.world.proxifyre.endpoint_for(program), endpoint) << program;
    }
    proxifyre->kill();
    sim.clock.settle();
}

TEST_F(ProxifyreConfig, WithoutItsFolderNothingIsWritten) {
    EXPECT_THROW(write_proxifyre_config(folder.path / "ProxiFyre", {"chrome"}, ServerEntry{}), FileError);
    EXPECT_TRUE(files().empty());
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("Wrote ProxiFyre config")));
}

}  // namespace
}  // namespace zephyn
