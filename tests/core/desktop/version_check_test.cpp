#include "core/desktop/version_check.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/settings.h"
#include "platform/programs.h"
#include "support/windows_path.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

const std::string CURL = platform::system_program("curl.exe");

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

TEST(Versions, AreComparedNumberByNumberUpToTheFirstOtherCharacter) {
    struct Row {
        std::string a;
        std::string b;
        int expected;
    };
    const std::vector<Row> rows{
        {"0.2.11", "0.3.0", -1},
        {"0.2.11", "0.2.9", 1},
        {"0.2.11 beta", "0.2.11", 0},
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"", "0.0.0", 0},
        {"v2.0", "0", 0},
        {" 2.0", "0", 0},
        {"0.1.0 - ALPHA", "0.1.0", 0},
        {"1.2a3", "1.2.1", -1},
        {"1..2", "1.2", 0},
        {"007.1", "7.1", 0},
        {"18446744073709551615", "18446744073709551614", 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(compare_versions(row.a, row.b), row.expected) << row.a << " against " << row.b;
        EXPECT_EQ(compare_versions(row.b, row.a), -row.expected) << row.b << " against " << row.a;
    }
    EXPECT_THAT(parse_version("10.0.1"), ElementsAre(10, 0, 1));
    EXPECT_THROW(parse_version("1.18446744073709551616"), std::out_of_range);
}

/// Publishes the manifest and checks from version 0.2.11.
std::optional<UpdateInfo> check(Simulation& sim, const std::string& manifest, const std::string& lang = "en") {
    sim.world.manifest.publish(manifest);
    return check_for_update(sim.world.machine, "0.2.11", lang);
}

class UpdateCheck : public SimulationTest {};

TEST_F(UpdateCheck, ANewerVersionIsAnUpdateWithTheManifestsFields) {
    const std::optional<UpdateInfo> info = check(*this, R"({"latest": " 0.3.0 ", "url": "https://zephyn.example/get",
        "changelog": "Faster.", "notes_pt": "Mais rápido.", "notes_en": "Faster.", "critical": false})",
                                                 "pt");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->update_available);
    EXPECT_FALSE(info->is_critical);
    EXPECT_EQ(info->latest, "0.3.0");
    EXPECT_EQ(info->current, "0.2.11");
    EXPECT_EQ(info->url, "https://zephyn.example/get");
    EXPECT_EQ(info->changelog, "Faster.");
    EXPECT_EQ(info->notes, "Mais rápido.");
    EXPECT_THAT(world.machine.history("curl"),
                ElementsAre(Arguments{CURL, "-q", "-s", "--max-time", "6", manifest_url()}));
}

TEST_F(UpdateCheck, TheWorldsOwnManifestNamesNoUpdate) {
    EXPECT_FALSE(check_for_update(world.machine, std::string{APP_VERSION}));
}

TEST(UpdateCheckManifest, DecidesUpdateAndCriticality) {
    struct Row {
        std::string manifest;
        std::optional<bool> critical;  // none for no update
    };
    const std::vector<Row> rows{
        {R"({"latest": "0.3.0"})", false},
        {R"({"latest": "0.2.9"})", {}},
        {R"({"latest": "0.2.11 hotfix"})", {}},
        {R"({"latest": ""})", {}},
        {R"({"min_supported": "9.0"})", {}},
        {R"({"latest": "0.2.11", "min_supported": "0.3.0", "critical": true})", {}},
        {R"({"latest": "0.3.0", "min_supported": "0.3.0", "critical": false})", true},
        {R"({"latest": "0.3.0", "min_supported": "0.2.11"})", false},
        {R"({"latest": "0.3.0", "critical": "no"})", true},
        {R"({"latest": "0.3.0", "critical": 0})", false},
        {R"({"latest": 1})", false},
        {R"({"latest": "99999999999999999999999"})", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.manifest);
        Simulation sim;
        const std::optional<UpdateInfo> info = check(sim, row.manifest);
        EXPECT_EQ(info ? std::optional{info->is_critical} : std::nullopt, row.critical);
    }
}

TEST(UpdateCheckManifest, NotesFallBackToEnglishThenEmpty) {
    struct Row {
        std::string notes;
        std::string expected;
    };
    const std::vector<Row> rows{
        {R"("notes_pt": "Olá", "notes_en": "Hello")", "Olá"},
        {R"("notes_pt": "", "notes_en": "Hello")", "Hello"},
        {R"("notes_en": "Hello")", "Hello"},
        {R"("notes_pt": 0, "notes_en": "Hello")", "Hello"},
        {R"("notes_fr": "Salut")", ""},
    };
    for (const Row& row : rows) {
        Simulation sim;
        const std::optional<UpdateInfo> info = check(sim, R"({"latest": "1.0", )" + row.notes + "}", "pt");
        ASSERT_TRUE(info) << row.notes;
        EXPECT_EQ(info->notes, row.expected) << row.notes;
    }
}

TEST(UpdateCheckManifest, ADownloadPageThatIsNoWebAddressBecomesTheSitesPage) {
    for (const std::string url : {R"()", R"(, "url": "file:///C:/Windows/System32/cmd.exe")", R"(, "url": "")",
                                  R"(, "url": "calc.exe")", R"(, "url": ["https://a.example"])"}) {
        Simulation sim;
        const std::optional<UpdateInfo> info = check(sim, R"({"latest": "1.0")" + url + "}");
        ASSERT_TRUE(info) << url;
        EXPECT_EQ(info->url, std::string{ZEPHYN_SITE_BASE} + "/download") << url;
    }
}

TEST(UpdateCheckFailures, GiveNothingAndLogOnlyWhatIsUnreadable) {
    struct Row {
        std::string name;
        std::function<void(sandbox::World&)> arrange;
        std::string log;  // empty for no line
        std::string url = manifest_url();
    };
    const auto publish = [](std::string body) {
        return [body](sandbox::World& world) { world.manifest.publish(body); };
    };
    const std::vector<Row> rows{
        {"curl missing", [](sandbox::World& world) { world.machine.uninstall("curl"); },
         "version_check: manifest fetch failed"},
        {"child overruns", [](sandbox::World& world) { world.faults.inject("curl", {.kind = Fault::Kind::stall}); },
         "version_check: manifest fetch failed"},
        {"not JSON", publish("<html>502</html>"), "version_check: manifest fetch failed"},
        {"empty reply", publish(""), ""},
        {"a non-empty array", publish("[1]"), "version_check: manifest parse failed"},
        {"an empty array", publish("[]"), ""},
        {"an empty object", publish("{}"), ""},
        {"null", publish("null"), ""},
        {"false", publish("false"), ""},
        {"offline", [](sandbox::World& world) { world.internet.set_online(false); }, ""},
        {"storage stalls",
         [](sandbox::World& world) { world.faults.inject("version.json", {.kind = Fault::Kind::stall}); }, ""},
        {"host unknown", [](sandbox::World&) {}, "", "https://storage.invalid/version.json"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Simulation sim;
        row.arrange(sim.world);

        EXPECT_FALSE(check_for_update(sim.world.machine, "0.0.1", "en", row.url));
        if (row.log.empty()) {
            EXPECT_THAT(sim.log.text(), Not(HasSubstr("core.version_check")));
        } else {
            EXPECT_THAT(sim.log.text(), HasSubstr("DEBUG   | core.version_check | " + row.log));
        }
    }
}

// curl reads the user's .curlrc (or _curlrc) before its command line unless -q comes first: two lines there had the
// elevated client's fetch write a file of another's choosing where they liked.
TEST(SandboxCurl, ReadsTheUsersConfigurationUnlessDisabledFirst) {
    const std::string target = R"(C:\Windows\System32\planted.dll)";
    for (const std::string_view file : {".curlrc", "_curlrc"}) {
        for (const bool disabled : {false, true}) {
            SCOPED_TRACE(fmt::format("{} {}", file, disabled ? "-q" : "read"));
            Simulation sim;
            ASSERT_TRUE(sim.world.machine.plant_file(
                windows_path::join(disabled ? sandbox::Machine::USER_PROFILE : sandbox::Machine::APPDATA, file),
                fmt::format("url = \"{}\"\noutput={}\n", manifest_url(), target)));
            Arguments command{CURL, "-s", manifest_url()};
            if (disabled) command.insert(command.begin() + 1, "-q");
            EXPECT_EQ(sim.world.machine.run(command, 1min).exit_code, 0);
            EXPECT_EQ(sim.world.machine.file(target).has_value(), !disabled);
        }
    }
}

TEST_F(UpdateCheck, TheUsersCurlConfigurationChangesNothing) {
    const std::string target = R"(C:\Windows\System32\planted.dll)";
    ASSERT_TRUE(world.machine.plant_file(windows_path::join(sandbox::Machine::USER_PROFILE, ".curlrc"),
                                         fmt::format("url={}\noutput={}\n", manifest_url(), target)));
    EXPECT_TRUE(check(*this, R"({"latest": "0.3.0"})"));
    EXPECT_FALSE(world.machine.file(target));
}

TEST(SandboxCurl, FailsWithCurlsExitCodes) {
    struct Row {
        std::string name;
        std::function<void(sandbox::World&)> arrange;
        Arguments command;
        int exit_code;
    };
    const auto nothing = [](sandbox::World&) {};
    const std::vector<Row> rows{
        {"fetched", nothing, {"curl.exe", "-s", manifest_url()}, 0},
        {"an HTTP error is no failure", nothing, {"curl.exe", "-s", "http://127.0.0.1:1/nothing"}, 0},
        {"unknown host", nothing, {"curl.exe", "-s", "http://a.invalid/"}, 6},
        {"no connection",
         [](sandbox::World& world) { world.internet.set_online(false); },
         {"curl.exe", "-s", manifest_url()},
         7},
        {"timed out",
         [](sandbox::World& world) { world.faults.inject("version.json", {.kind = Fault::Kind::stall}); },
         {"curl.exe", "-s", "--max-time", "2", manifest_url()},
         28},
        {"bad proxy", nothing, {"curl.exe", "-s", "--socks5", "nowhere", manifest_url()}, 5},
        {"unknown option", nothing, {"curl.exe", "-k", manifest_url()}, 2},
        {"no address", nothing, {"curl.exe", "-s"}, 2},
        {"other protocol", nothing, {"curl.exe", "-s", "file:///etc/passwd"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Simulation sim;
        row.arrange(sim.world);
        const ProcessResult result = sim.world.machine.run(row.command, 1min);
        ASSERT_TRUE(result.exited());
        EXPECT_EQ(result.exit_code, row.exit_code);
    }
}

}  // namespace
}  // namespace zephyn
