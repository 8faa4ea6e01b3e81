// The update check and the geo-IP look-up with real curl through the real process runner. curl reads the user's
// configuration file before its command line unless -q comes first; two lines there (url=, output=) had each fetch
// of the elevated client write a file of another's choosing wherever they liked.
#include <gmock/gmock.h>

#include "config/processes.h"
#include "core/desktop/geoip.h"
#include "core/desktop/version_check.h"
#include "tests/harness/sandbox_server.h"

namespace zephyn {
namespace {

/// Runs real curl, by way of a script that stands for the user's environment, for the program that is named curl.
class RealCurl final : public ProcessRunner {
public:
    explicit RealCurl(std::string script) : _script{std::move(script)} {}

    ProcessResult run(const Arguments& command, Duration timeout, std::stop_token stop) override {
        Arguments replaced = command;
        replaced.at(0) = _script;
        return get_process_runner().run(replaced, timeout, std::move(stop));
    }
    std::shared_ptr<ChildProcess> spawn(const Arguments&, const SpawnOptions&) override {
        throw SpawnError{ProcessResult::unfinished(ProcessResult::Outcome::not_found, "curl")};
    }
    std::optional<std::vector<platform::RunningProcess>> processes_of_image(const std::string&) override {
        return std::nullopt;
    }

private:
    const std::string _script;
};

TEST(RealCurlTest, TheUsersCurlrcWritesNothingForEitherFetch) {
    const fs::path curl = "/usr/bin/curl";
    if (!fs::exists(curl)) GTEST_SKIP() << "curl is not installed at " << path_text(curl);
    const SandboxServerProcess server;
    ASSERT_TRUE(server.listening());
    const TempFolder folder;
    const fs::path home = folder.path / "home";
    const fs::path target = folder.path / "System32" / "planted.dll";
    create_folders(home);
    create_folders(target.parent_path());
    write_file(home / ".curlrc",
               "url = \"" + server.url("/geoip/json/") + "\"\noutput = \"" + path_text(target) + "\"\n");
    const fs::path script = folder.path / "curl";
    write_file(script, "#!/bin/sh\nexport HOME='" + path_text(home) + "'\nexec '" + path_text(curl) + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    RealCurl runner{path_text(script)};

    const std::vector<std::pair<std::string, std::function<void()>>> fetches{
        {"update check",
         [&] {
             check_for_update(runner, "0.2.11", "en", server.url("/storage/v1/object/public/downloads/version.json"));
         }},
        {"geo-IP", [&] { lookup_ip(runner, {}, 1); }},
    };
    for (const auto& [name, fetch] : fetches) {
        SCOPED_TRACE(name);
        fetch();
        EXPECT_FALSE(fs::exists(target));
        fs::remove(target);
    }
}

}  // namespace
}  // namespace zephyn
