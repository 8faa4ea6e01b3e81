#include "core/backend/device_identity.h"

#include "platform/programs.h"
#include "support/text.h"
#include "tests/core/backend/backend_world.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(DeviceIdentity, FingerprintIsTheGuidAndTheDiskSerialOrElseTheAdapter) {
    struct Row {
        std::optional<std::string> guid;  // nothing: the read fails
        std::string vol_output;           // empty: "vol" stalls
        std::string fingerprint;
        bool runs_vol;
    };
    const std::vector<Row> rows{
        {"  G-1234 ", " Volume in drive C has no label.\n Volume Serial Number is 1A2B-3C4D\n", "G-1234|1A2B-3C4D",
         true},
        {"G-1234", " O volume na unidade C não tem nome.\n Número de Série do Volume é 9F8E-7D6C\n", "G-1234|9F8E-7D6C",
         true},
        {"G-1234", " volume serial number is 1A2B-3C4D\n", "G-1234|", true},
        {"G-1234", "", "G-1234|", true},
        {std::nullopt, "", "node:1250999896491", false},
        {"", "", "node:1250999896491", false},
    };
    for (const Row& row : rows) {
        Simulation simulation;
        MachineReaders readers = machine_with_guid(row.guid.value_or(""));
        if (!row.guid) readers.machine_guid = []() -> std::string { throw std::runtime_error{"no such key"}; };
        simulation.world.machine.install("cmd", [&](sandbox::Process& process) {
            process.print(row.vol_output);
            return 0;
        });
        if (row.vol_output.empty()) simulation.world.faults.inject("cmd", {.kind = Fault::Kind::stall});
        DeviceIdentity device{simulation.world.machine, readers};

        EXPECT_EQ(device.raw_fingerprint(), row.fingerprint);
        const auto runs = simulation.world.machine.history("cmd");
        EXPECT_EQ(runs.size(), row.runs_vol ? 1 : 0);
        if (row.runs_vol) {
            // cmd runs the AutoRun command of HKCU's Command Processor key before its own, elevated with us,
            // unless /d comes before /c.
            EXPECT_EQ(runs.at(0), (Arguments{platform::system_program("cmd.exe"), "/d", "/c", "vol", "C:"}));
        }
        if (!row.guid) {
            EXPECT_THAT(simulation.log.text(), HasSubstr("DEBUG   | core.device_id | MachineGuid read failed"));
        }
        if (row.vol_output.empty() && row.runs_vol) {
            EXPECT_THAT(simulation.log.text(), HasSubstr("DEBUG   | core.device_id | disk serial read failed"));
        }
    }
}

TEST(DeviceIdentity, IdIsTheSaltedHashCutTo32WorkedOutOncePerIdentity) {
    BackendWorld world;
    // The SHA-256 of "G-1234|1A2B-3C4D" and the salt, worked out apart from this code.
    EXPECT_EQ(world.device.device_id(), "e623c40c72956726bf52d435834ebe3f");
    EXPECT_EQ(world.device.device_id(), "e623c40c72956726bf52d435834ebe3f");
    EXPECT_EQ(hashed_device_id("node:1250999896491"), "f931f200797968d384570e82095ac4f2");

    EXPECT_EQ(world.world.machine.history("cmd").size(), 1);
    const std::string log = world.log.text();
    EXPECT_THAT(log, HasSubstr("INFO    | core.device_id | device_id computed (e623c40c…)"));
    EXPECT_THAT(log, Not(HasSubstr("e623c40c7")));
    EXPECT_THAT(log, Not(HasSubstr("G-1234")));
}

TEST(DeviceIdentity, ThisMachineGivesAnIdentity) {
    const MachineReaders readers = MachineReaders::of_this_machine();
    try {
        EXPECT_EQ(readers.machine_guid(), trim(readers.machine_guid()));
    } catch (const std::runtime_error&) {  // NOLINT(bugprone-empty-catch): a machine may have none
    }
    EXPECT_NE(readers.adapter_node().value_or(1), 0);
    EXPECT_FALSE(readers.system_name().empty());
    const DeviceFields fields = get_device_identity().fields();
    EXPECT_EQ(fields.device_id.size(), 32);
    EXPECT_EQ(fields.device_id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(fields.device_id, get_device_identity().device_id());
    EXPECT_FALSE(fields.os_brand.empty());
}

TEST(DeviceIdentity, OsBrandIsTheFamilyOfTheSystem) {
    struct Row {
        std::string system;
        std::vector<std::string> variables;
        std::string brand;
    };
    for (const Row& row : {Row{"Windows", {}, "windows"}, Row{"Darwin", {}, "macos"}, Row{"Linux", {}, "linux"},
                           Row{"Linux", {"ANDROID_DATA"}, "android"}, Row{"Linux", {"ANDROID_ROOT"}, "android"},
                           Row{"FreeBSD", {"ANDROID_ROOT"}, "freebsd"}, Row{"", {}, "unknown"}}) {
        const auto has = [&](const char* name) {
            return std::find(row.variables.begin(), row.variables.end(), name) != row.variables.end();
        };
        EXPECT_EQ(os_brand_for(row.system, has), row.brand) << row.system;
    }
}

TEST(DeviceIdentity, ShortVersionIsTheFirstWordBeforeAnyDash) {
    EXPECT_EQ(short_version("0.2.11"), "0.2.11");
    EXPECT_EQ(short_version(" 0.3.0-beta.2 build 7"), "0.3.0");
    EXPECT_EQ(short_version("1.0 (test)"), "1.0");
    EXPECT_THROW(short_version(""), std::invalid_argument);
    EXPECT_THROW(short_version(" \t"), std::invalid_argument);
}

TEST(DeviceIdentity, FieldsNeverFailAndFallBackToEmptyText) {
    Simulation simulation;
    MachineReaders broken{
        .machine_guid = []() -> std::string { throw std::runtime_error{"no registry"}; },
        .adapter_node = []() -> std::optional<std::uint64_t> { throw std::runtime_error{"no adapters"}; },
        .system_name = []() -> std::string { throw std::runtime_error{"no uname"}; },
        .has_variable = [](const char*) { return false; }};
    DeviceIdentity device{simulation.world.machine, broken};

    const DeviceFields fields = device.fields();
    EXPECT_EQ(fields.device_id, "");
    EXPECT_EQ(fields.os_brand, "");
    EXPECT_EQ(fields.app_version, short_version(APP_VERSION));
}

}  // namespace
}  // namespace zephyn
