// Real PowerShell 7 judges the sandbox's. Each script that the client's own builders make runs through the client's
// own runners, in the mode the client uses it in, twice over twin machines: once in real pwsh, whose stand-in
// cmdlets (found by module auto-loading on PSModulePath) bind as Windows binds and hand what they bound to one
// sandbox world, and once in the sandbox's interpreter over the other. Both runs must agree on the calls that change
// the machine with their bound values, on the machine afterwards, on the lines printed and on the exit code.
#include <cstdlib>
#include <future>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/processes.h"
#include "config/settings.h"
#include "core/firewall/adapter_rules.h"
#include "core/firewall/powershell.h"
#include "core/firewall/rule_families.h"
#include "core/firewall/rule_names.h"
#include "core/firewall/rule_sweeps.h"
#include "core/firewall/scripts.h"
#include "core/split/split_tunnel_manager.h"
#include "sandbox/world.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text.h"
#include "tests/harness/sandbox_server.h"
#include "tests/harness/temp_folder.h"
#include "tests/powershell/real_pwsh.h"
#include "tests/powershell/stand_in_machine.h"

namespace zephyn {
namespace {

using sandbox::FirewallRule;
using sandbox::World;
using testing::HasSubstr;

/// What a run reports of a PowerShell that a segmentation fault ended: 128 and the signal's number.
constexpr int CRASHED_BY_SIGSEGV = 128 + 11;
/// What pwsh's console host prints, on standard output, of an exception that nothing caught before it ends itself.
constexpr std::string_view UNHANDLED_BY_PWSH = "An error has occurred that was not properly handled.";

enum class Mode { encoded, file, session };

/// One run of PowerShell as the client made it, as far as both must agree on it.
struct PsStart {
    Mode mode;
    int code;
    std::vector<std::string> lines;
    /// For the message only: the two PowerShells word their errors apart.
    std::string err;

    bool operator==(const PsStart& other) const {
        return mode == other.mode && code == other.code && lines == other.lines;
    }
};

void PrintTo(const PsStart& run, std::ostream* out) {
    *out << "{mode " << static_cast<int>(run.mode) << ", exit " << run.code << ", [" << join(run.lines, "|")
         << "], err " << first_chars(run.err, 600) << "}";
}

Mode mode_of(const Arguments& command) {
    for (const std::string& argument : command) {
        if (argument == "-File") return Mode::file;
        if (argument == "-Command") return Mode::session;
    }
    return Mode::encoded;
}

/// The client's process runner, with PowerShell's program replaced where one is given, and a record of each run.
class RecordingRunner final : public ProcessRunner {
public:
    RecordingRunner(ProcessRunner& inner, std::string program) : _inner{inner}, _program{std::move(program)} {}

    ProcessResult run(const Arguments& command, Duration timeout, std::stop_token stop) override {
        ProcessResult result = _inner.run(_replaced(command), timeout, std::move(stop));
        std::vector<std::string> lines;
        for (const std::string& line : split_lines(console_text(result.out))) lines.push_back(trim(line));
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        const std::lock_guard lock{_mutex};
        _runs.push_back(
            {mode_of(command), result.exited() ? result.exit_code : -1, std::move(lines), console_text(result.err)});
        return result;
    }

    std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions& options) override {
        {
            const std::lock_guard lock{_mutex};
            ++_sessions;
        }
        return _inner.spawn(_replaced(command), options);
    }

    std::optional<std::vector<platform::RunningProcess>> processes_of_image(const std::string& image_name) override {
        return _inner.processes_of_image(image_name);
    }

    std::vector<PsStart> runs() const {
        const std::lock_guard lock{_mutex};
        return _runs;
    }

private:
    Arguments _replaced(Arguments command) const {
        if (!_program.empty()) command.at(0) = _program;
        return command;
    }

    ProcessRunner& _inner;
    const std::string _program;
    mutable std::mutex _mutex;
    std::vector<PsStart> _runs;
    int _sessions = 0;
};

/// A machine with a look-alike of every name that the scripts touch, several adapters and connection profiles, both
/// policy stores, the firewall's service and routes.
void furnish(World& world) {
    const RulePrefixes& prefixes = rule_prefixes();
    world.firewall.set_adapters({
        {"Ethernet", "Intel(R) Ethernet Connection I219-V", "Up", 12},
        {"Wi-Fi", "Intel(R) Wi-Fi 6 AX201", "Up", 14},
        {"Ethernet [USB]*?", "Realtek USB GbE", "Up", 15},
        {"Bob\u2019s Wi-Fi", "Realtek 8821CE", "Up", 16},
        {"\u0421\u0435\u0442\u044c", "Broadcom", "Up", 17},
        {"Ethernet 2", "Hyper-V Virtual Ethernet Adapter", "Disconnected", 18},
        {"Loopback", "Software Loopback Interface 1", "Up", 1},
        {"wg-zephyn", "WireGuard Tunnel", "Up", 40},
        {"Two\nlines\r';x", "Realtek 8111", "Up", 19},
    });
    world.firewall.set_connection_profiles({
        {.name = "Lab",
         .interface_alias = "Ethernet",
         .network_category = "Private",
         .ipv4_connectivity = "LocalNetwork"},
        {.name = "Cafe", .interface_alias = "Wi-Fi", .network_category = "Public", .ipv4_connectivity = "Internet"},
    });
    world.firewall.set_profile("Public", false);
    world.firewall.set_policy_profile("Domain", false);
    world.firewall.add_route({40, "0.0.0.0/0"});
    world.firewall.add_route({40, "::/0", "::"});
    world.firewall.add_route({12, "0.0.0.0/0", "192.168.1.1"});
    for (const std::string& name :
         {prefixes.apps.current + "old", prefixes.apps.current.substr(0, prefixes.apps.current.size() - 1) + "X",
          to_lower(prefixes.full.current) + "Ethernet", prefixes.full.current + "Wi-Fi", std::string{"Foreign [1] *"},
          std::string{"Foreign 1 *"}, std::string{"Bob\u2019s rule"}}) {
        world.firewall.add({.display_name = name, .action = "Block", .enabled = false});
    }
}

/// What both machines must be left as.
std::string machine_text(const World& world) {
    std::vector<std::string> lines;
    for (const FirewallRule& rule : world.firewall.rules()) {
        lines.push_back(fmt::format("rule {} '{}' {} {} {} prog='{}' if=[{}] {} port={} remote=[{}] profile={}",
                                    rule.name, rule.display_name, rule.direction, rule.action, rule.enabled,
                                    rule.program, join(rule.interface_alias, "|"), rule.protocol, rule.remote_port,
                                    join(rule.remote_address, "|"), rule.profile));
    }
    for (const auto& [name, on] : world.firewall.profiles()) lines.push_back(fmt::format("profile {} {}", name, on));
    lines.push_back(fmt::format("service {}", world.firewall.service_running()));
    for (const auto& route : world.firewall.routes()) {
        lines.push_back(fmt::format("route {} {} {}", route.interface_index, route.destination_prefix, route.next_hop));
    }
    return join(lines, "\n");
}

/// The client's runners over one of the twin machines.
struct Client {
    PowerShell& powershell;
    SplitTunnelManager& split;
    /// What the client got back, as its callers see it.
    std::vector<std::string>& transcript;
};

struct Case {
    std::string name;
    std::function<void(Client&)> run;
    /// A machine other than the furnished one.
    std::function<void(World&)> prepare = {};
    /// What the client must have made of it and left on the machine, beyond the two sides agreeing: a script that is
    /// wrong the same way in both PowerShells agrees with itself.
    std::function<void(const std::vector<std::string>& transcript, const World& world)> check = {};
};

/// One side: a world, and the client's runners over it; real PowerShell is given as `real` with its program.
struct Side {
    /// The scripts of both sides find their modules on `module_path`: the stand-ins and real PowerShell's own.
    Side(ProcessRunner* real, std::string program, const std::string& module_path)
        : runner{real ? *real : world.machine, std::move(program)},
          powershell{runner, get_clock(), temp.path / "Temp", platform::powershell_program(), module_path},
          split{runner, get_clock(), temp.path / "Split", [] { return true; }, module_path} {
        create_folders(temp.path / "Temp");
    }
    ~Side() { world.shut_down(); }

    TempFolder temp;
    World world{get_clock(), temp.path / "disk"};
    RecordingRunner runner;
    PowerShell powershell;
    SplitTunnelManager split;
    std::vector<std::string> transcript;
};

struct Tally {
    std::mutex mutex;
    std::map<Mode, int> runs;
    int sessions = 0;
};

class PowerShellConformance : public testing::Test {
protected:
    void SetUp() override {
        if (pwsh.empty()) {
            if (pwsh_required()) FAIL() << NO_PWSH;
            GTEST_SKIP() << NO_PWSH;
        }
        ASSERT_NE(machine.port(), 0) << "no loopback port for the stand-ins";
    }

    /// Runs every case on both sides, two cases at a time, and checks that they agree.
    void agree(const std::vector<Case>& cases) {
        std::vector<std::future<void>> running;
        running.reserve(2);
        std::atomic<std::size_t> next{0};
        for (int worker = 0; worker < 2; ++worker) {
            running.push_back(std::async(std::launch::async, [&] {
                for (std::size_t i = next++; i < cases.size(); i = next++) _agree(cases[i], i);
            }));
        }
        for (auto& each : running) each.get();
        EXPECT_THAT(machine.disagreements(), testing::IsEmpty()) << "wildcard patterns matched otherwise";
        const std::lock_guard lock{tally.mutex};
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string counts = fmt::format(
            "{}: {} scripts ran in both PowerShells: {} by -EncodedCommand, {} by -File, {} through the -Command - "
            "session\n",
            name, tally.runs[Mode::encoded] + tally.runs[Mode::file] + tally.sessions, tally.runs[Mode::encoded],
            tally.runs[Mode::file], tally.sessions);
        std::cout << counts;
        // ./dev test shows them after the run, where ctest keeps a passing test's output to itself.
        const fs::path folder = from_tests_folder(ZEPHYN_CONFORMANCE_COUNTS);
        create_folders(folder);
        write_file(folder / (name + ".txt"), counts);
    }

    const std::string pwsh = find_pwsh();
    const std::string pwsh_modules = own_modules(pwsh);
    StandInMachine machine;
    Tally tally;
    TempFolder wrappers;

private:
    /// A case whose real run timed out or crashed on a busy machine is run once more: neither tells anything of
    /// conformance. Real pwsh 7 now and then dies of a segmentation fault under a heavy load (exit 139, seen twice
    /// in a day with some forty processes running for each processor), and once, on a fresh machine, of an
    /// exception of its own that its console host reported and then left with exit code 0.
    void _agree(const Case& test, std::size_t index) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (_attempt(test, index, attempt == 1)) return;
        }
    }

    /// False when the real side timed out or crashed and this is not the last attempt.
    bool _attempt(const Case& test, std::size_t index, bool last) {
        const std::string id = fmt::format("{}-{}", index, last ? 1 : 0);
        // The environment of the real side: the stand-ins first on PSModulePath, no terminal escapes, its world.
        const fs::path wrapper = wrappers.path / ("pwsh-" + id);
        write_file(wrapper, fmt::format("#!/bin/sh\nexport TERM=dumb PSModulePath='{}' ZEPHYN_STAND_IN_PORT={} "
                                        "ZEPHYN_STAND_IN_WORLD={} POWERSHELL_TELEMETRY_OPTOUT=1 "
                                        "POWERSHELL_UPDATECHECK=Off\nexec '{}' \"$@\"\n",
                                        path_text(from_tests_folder(ZEPHYN_STAND_INS)), machine.port(), id, pwsh));
        fs::permissions(wrapper, fs::perms::owner_all);
        const std::string module_path = path_text(from_tests_folder(ZEPHYN_STAND_INS)) + ":" + pwsh_modules;
        Side real{&get_process_runner(), path_text(wrapper), module_path};
        Side sandbox{nullptr, {}, module_path};
        for (Side* side : {&real, &sandbox}) {
            create_folders(side->temp.path / "disk");
            furnish(side->world);
            if (test.prepare) test.prepare(side->world);
        }
        machine.add(id, real.world);
        std::thread real_run{[&] {
            Client client{real.powershell, real.split, real.transcript};
            test.run(client);
            real.powershell.close();
        }};
        Client client{sandbox.powershell, sandbox.split, sandbox.transcript};
        test.run(client);
        sandbox.powershell.close();
        real_run.join();
        machine.forget(id);

        const std::vector<PsStart> real_runs = real.runner.runs();
        const auto unhandled = [](const std::string& line) { return contains(line, UNHANDLED_BY_PWSH); };
        const auto unanswered_run = [&](const PsStart& run) {
            return run.code == -1 || run.code == CRASHED_BY_SIGSEGV ||
                   std::any_of(run.lines.begin(), run.lines.end(), unhandled);
        };
        const bool unanswered = std::any_of(real_runs.begin(), real_runs.end(), unanswered_run) ||
                                std::any_of(real.transcript.begin(), real.transcript.end(), unhandled);
        if (unanswered && !last) return false;
        EXPECT_EQ(real.world.firewall.calls(), sandbox.world.firewall.calls()) << test.name;
        EXPECT_EQ(machine_text(real.world), machine_text(sandbox.world)) << test.name;
        EXPECT_EQ(real.transcript, sandbox.transcript) << test.name;
        EXPECT_EQ(real_runs, sandbox.runner.runs()) << test.name;
        if (test.check) test.check(real.transcript, real.world);
        const std::lock_guard lock{tally.mutex};
        for (const PsStart& run : real_runs) ++tally.runs[run.mode];
        tally.sessions +=
            static_cast<int>(std::count_if(real.transcript.begin(), real.transcript.end(),
                                           [](const std::string& line) { return line.starts_with("session"); }));
        return true;
    }
};

const std::vector<std::string> PROGRAMS{
    "C:\\Program Files\\O'Brien\\app.exe",
    "C:\\Games\\Star [Racer]*?\\game.exe",
    "C:\\Users\\\u042e\u0440\u0438\u0439\\AppData\\x.exe",
    "C:\\a\u2019;Remove-NetFirewallRule -DisplayName *;\u2019.exe",
    "C:\\x`$(y)\\z.exe",
    "C:\\q\u201cd\u201d\\e\u2018f\u201b\u201a.exe",
    "C:\\two\nlines\r\\x.exe",
};
const std::vector<std::string> ADAPTERS{
    "Ethernet", "Ethernet [USB]*?", "Bob\u2019s Wi-Fi", "\u0421\u0435\u0442\u044c", "Missing`one", "Two\nlines\r';x"};

void cold(Client& client, const std::string& script) {
    const PsRun run = client.powershell.run(script);
    client.transcript.push_back(fmt::format("cold {} {}", run.code, trim(run.out)));
}

void file(Client& client, const std::string& script) {
    const PsRun run = client.powershell.run_file(script);
    client.transcript.push_back(fmt::format("file {} {}", run.code, trim(run.out)));
}

void session(Client& client, const std::string& script) {
    const auto reply = client.powershell.run_persistent(script);
    client.transcript.push_back(reply ? fmt::format("session {} {}", reply->code, reply->out) : "session none");
}

std::vector<std::string> program_statements(const std::string& prefix, bool guarded) {
    std::vector<std::string> statements;
    for (const std::string& path : PROGRAMS) {
        const std::string name = program_rule_name(prefix, path);
        const std::string made = scripts::program_rule(name, path, false);
        statements.push_back(guarded ? scripts::unless_rule_exists(name, made) : made);
    }
    return statements;
}

/// The script file that makes a family's program rules, as the kill switch lays it out: with the count of its own
/// set where it adds to a family, then the family's count.
std::string rules_file(const std::string& prefix, bool guarded) {
    std::vector<std::string> names;
    names.reserve(PROGRAMS.size());
    for (const std::string& path : PROGRAMS) names.push_back(program_rule_name(prefix, path));
    const std::string tail = guarded ? scripts::count_rules_named(names) + "\n" + scripts::count_rules(prefix)
                                     : scripts::count_rules(prefix);
    return scripts::batch(program_statements(prefix, guarded), tail, scripts::Joint::lines);
}

std::vector<std::string> our_ids() {
    std::vector<std::string> ids{std::string{APP_ID}};
    ids.insert(ids.end(), LEGACY_APP_IDS.begin(), LEGACY_APP_IDS.end());
    return ids;
}

TEST_F(PowerShellConformance, TheKillSwitchsColdRunsAgree) {
    const RulePrefixes& prefixes = rule_prefixes();
    std::vector<Case> cases{
        {"counts",
         [&](Client& c) {
             cold(c, scripts::count_rules(prefixes.apps.current));
             cold(c, scripts::count_rules("Foreign [1] "));
             cold(c, scripts::set_rules_enabled(prefixes.full.current, true));
             cold(c, scripts::set_rules_enabled("Nothing_", false));
         }},
        {"removals",
         [&](Client& c) {
             cold(c, scripts::remove_rules(prefixes.apps.current));
             cold(c, scripts::remove_rules_named("Foreign [1] *"));
             cold(c, scripts::remove_rules_named("Bob\u2019s rule"));
             cold(c, scripts::remove_rules_under(prefixes.all()));
         },
         {},
         // An exact name takes that rule alone: "[1]" unescaped would be a set, and take the look-alike instead.
         [](const std::vector<std::string>&, const World& world) {
             std::vector<std::string> names;
             for (const FirewallRule& rule : world.firewall.rules()) names.push_back(rule.display_name);
             EXPECT_THAT(names, testing::Contains("Foreign 1 *"));
             EXPECT_THAT(names, testing::Not(testing::Contains("Foreign [1] *")));
             EXPECT_THAT(names, testing::Not(testing::Contains("Bob\u2019s rule")));
         }},
        // What the cmdlets do with no argument, or a name they do not know: Remove-NetFirewallRule's default set is
        // GetAll, and an unknown service is a non-terminating error of Get-Service and Start-Service.
        {"defaults",
         [&](Client& c) {
             cold(c, "Get-NetFirewallProfile | ForEach-Object { $_.Name }");
             cold(c, "try { Get-Service NoSuchService -ErrorAction SilentlyContinue; 'went on' } catch { 'caught' }");
             cold(c, "try { Start-Service NoSuchService -ErrorAction SilentlyContinue; 'went on' } catch { 'caught' }");
             cold(c, "Remove-NetFirewallRule -ErrorAction SilentlyContinue");
         },
         {},
         [](const std::vector<std::string>& transcript, const World& world) {
             EXPECT_THAT(transcript.at(1), HasSubstr("went on"));
             EXPECT_THAT(transcript.at(2), HasSubstr("went on"));
             EXPECT_THAT(world.firewall.rules(), testing::IsEmpty());
         }},
        // The stand-ins' enums are the ones that real PowerShell binds -Enabled to and prints: their names and
        // numbers must be the sandbox's.
        {"rule states",
         [&](Client& c) {
             cold(c, scripts::set_rules_enabled(prefixes.full.current, true));
             cold(c,
                  "Get-NetFirewallRule -DisplayName 'Zephyn_*' | ForEach-Object { $_.DisplayName + ' ' + "
                  "$_.Enabled + ' ' + [int]($_.Enabled) + ' ' + ($_.Enabled -eq 'False') + ' ' + $_.Action + ' ' "
                  "+ [int]($_.Action) + ' ' + $_.Direction + ' ' + [int]($_.Direction) }");
         }},
        {"program rules",
         [&](Client& c) {
             std::vector<std::string> statements = program_statements(prefixes.apps.current, true);
             for (const std::string& path : PROGRAMS) {
                 statements.push_back(scripts::quic_rule(program_rule_name(prefixes.quic.current, path), path));
             }
             cold(c, scripts::batch(statements, {}, scripts::Joint::one_line));
             cold(c, scripts::batch(program_statements(prefixes.apps.current, true), {}, scripts::Joint::one_line));
             cold(c, scripts::single_program_rule(prefixes.apps.current + "one", PROGRAMS[3]));
             cold(c, scripts::single_program_rule(prefixes.apps.current + "empty", ""));
         }},
        {"adapter rules",
         [&](Client& c) {
             cold(c, scripts::discover_adapters(our_ids()));
             std::vector<std::string> full;
             std::vector<std::string> ipv6;
             std::vector<std::string> fallback;
             for (const std::string& adapter : ADAPTERS) {
                 full.push_back(
                     scripts::adapter_rule(adapter_rule_name(prefixes.full.current, adapter), adapter, false));
                 ipv6.push_back(scripts::ipv6_rule(adapter_rule_name(prefixes.ipv6.current, adapter), adapter,
                                                   IPV6_REMOTE_PRIMARY));
                 fallback.push_back(scripts::ipv6_rule(adapter_rule_name(prefixes.ipv6.legacy.at(0), adapter), adapter,
                                                       IPV6_REMOTE_FALLBACK));
             }
             cold(c, scripts::replace_rules(prefixes.full.current, full));
             cold(c, scripts::batch(ipv6, scripts::count_rules(prefixes.ipv6.current), scripts::Joint::one_line));
             cold(c,
                  scripts::batch(fallback, scripts::count_rules(prefixes.ipv6.legacy.at(0)), scripts::Joint::one_line));
         }},
        {"single adapters and exemptions",
         [&](Client& c) {
             cold(c, scripts::single_adapter_rule(prefixes.adapter_block.current + "usb", ADAPTERS[1]));
             cold(c, scripts::single_adapter_rule(prefixes.adapter_block.current + "gone", "Missing`one"));
             std::vector<std::string> exempt;
             for (std::size_t i = 0; i < PROGRAMS.size(); ++i) {
                 exempt.push_back(
                     scripts::self_exempt_rule(prefixes.self_exempt.current + std::to_string(i % 3), PROGRAMS[i]));
             }
             cold(c,
                  scripts::batch(exempt, scripts::count_rules(prefixes.self_exempt.current), scripts::Joint::one_line));
         }},
        {"WireGuard adapters",
         [&](Client& c) {
             cold(c, scripts::find_wireguard_adapter(""));
             cold(c, scripts::find_wireguard_adapter("wg-zephyn"));
             cold(c, scripts::find_wireguard_adapter(ADAPTERS[1]));
             cold(c, scripts::find_wireguard_adapter("wg-*"));
         }},
        {"firewall state",
         [&](Client& c) {
             cold(c, scripts::firewall_state());
             cold(c, scripts::enable_firewall());
             cold(c, scripts::firewall_state());
         },
         {},
         // The profile with Internet is Public, whose NetworkCategory is 0: read as false, it would be passed over.
         [](const std::vector<std::string>& transcript, const World&) {
             EXPECT_THAT(transcript.at(0), HasSubstr("ACTIVE=Public"));
         }},
        // Where group policy refuses script files, the file scripts run as commands.
        {"file scripts as commands",
         [&](Client& c) {
             cold(c, rules_file(prefixes.apps.current, true));
             cold(c, scripts::teardown(prefixes.all()));
         }},
        {"firewall state under group policy",
         [&](Client& c) {
             cold(c, scripts::firewall_state());
             cold(c, scripts::enable_firewall());
             cold(c, scripts::firewall_state());
         },
         [](World& world) {
             world.firewall.set_service_running(false);
             world.firewall.set_policy_profile("Public", false);
             world.firewall.set_connection_profiles({{.network_category = "DomainAuthenticated"}});
         }},
    };
    agree(cases);
}

TEST_F(PowerShellConformance, TheKillSwitchsFileRunsAgree) {
    const RulePrefixes& prefixes = rule_prefixes();
    agree({
        {"rules script",
         [&](Client& c) {
             file(c, rules_file(prefixes.apps.current, false));
             file(c, rules_file(prefixes.apps.current, true));
         }},
        {"teardown",
         [&](Client& c) {
             file(c, rules_file(prefixes.apps.current, false));
             file(c, scripts::teardown(prefixes.all()));
             file(c, scripts::teardown(prefixes.all()));
         }},
    });
}

TEST_F(PowerShellConformance, TheKillSwitchsSessionAgrees) {
    const RulePrefixes& prefixes = rule_prefixes();
    agree({
        {"session",
         [&](Client& c) {
             session(c, scripts::count_rules(prefixes.full.current));
             session(c, scripts::set_rules_enabled(prefixes.full.current, true));
             session(c, scripts::set_rules_enabled(prefixes.full.current, false));
             session(c, scripts::set_rules_enabled("Nothing_", true));
             session(c, "Set-NetFirewallRule -DisplayName 'none' -Enabled True -ErrorAction Stop");
             session(c, scripts::count_rules(prefixes.full.current));
         }},
        // The session reads its input line by line: a value that holds a line break must still make one line, or
        // the command never ends.
        {"line breaks in values",
         [&](Client& c) {
             session(c, scripts::count_rules_named({ADAPTERS.back(), prefixes.full.current + ADAPTERS.back()}));
             session(c, scripts::program_rule(program_rule_name(prefixes.apps.current, PROGRAMS.back()),
                                              PROGRAMS.back(), false));
             session(c, scripts::count_rules(prefixes.apps.current));
         },
         {},
         [](const std::vector<std::string>& transcript, const World&) {
             EXPECT_THAT(transcript, testing::Not(testing::Contains("session none")));
             EXPECT_EQ(transcript.back(), "session 0 2") << "the old rule and the new one";
         }},
    });
}

TEST_F(PowerShellConformance, EachStatementLeavesDollarQuestionAsPowerShellDoes) {
    // $? decides a command's exit code, and the last statement's decides the script's: a failed query inside an
    // expression is forgotten by the expression, a command's own failure is not, a condition that runs a command
    // clears it, and one that does not leaves it.
    const std::string failing = "Get-NetFirewallRule -DisplayName 'Nothing here' -ErrorAction SilentlyContinue";
    const std::vector<std::string> statements{
        "{0}",
        "@({0}).Count",
        "@({0})",
        "({0})",
        "-not ({0})",
        "$r = {0}",
        "$r = @({0}).Count",
        "$r = @({0})",
        "{0}; 1",
        "{0}; $x = 1",
        "{0}; Write-Output $?",
        "Write-Output @({0})",
        "{0}; if ($r) {{ 1 }}",
        "{0}; if (-not $r) {{ }}",
        "{0}; if ({0}) {{ 1 }}",
        "{0}; if ($true) {{ }}",
        "if ($true) {{ {0} }}",
        "{0}; if ($r) {{ }} else {{ 1 }}",
        "$r = @(1, 2) | ForEach-Object {{ {0} }}",
        "@(1, 2) | ForEach-Object {{ {0} }}",
        "@({0}) | Out-Null",
        "try {{ {0} }} catch {{ }}",
        "try {{ Get-NetFirewallRule -DisplayName 'Nothing here' -ErrorAction Stop }} catch {{ 'caught' }}",
        "foreach ($i in @({0})) {{ }}",
        "{0}; foreach ($i in @(1)) {{ }}",
    };
    std::vector<Case> cases;
    for (const std::string& statement : statements) {
        const std::string script = fmt::format(fmt::runtime(statement), failing);
        cases.push_back({script, [script](Client& c) { cold(c, script); }});
    }
    agree(cases);
}

/// What the client read from each counting and removing run, as its callers see it.
void sweeps(Client& client) {
    const RulePrefixes& prefixes = rule_prefixes();
    RuleSweeps sweeps{client.powershell};
    const auto removal = [&](const std::string& what, const Removal& read) {
        client.transcript.push_back(
            fmt::format("{} removed {} left {}", what, count_text(read.removed), count_text(read.left)));
    };
    client.transcript.push_back("count " + count_text(sweeps.count(prefixes.apps.current)));
    removal("remove", sweeps.remove(prefixes.apps.current));
    removal("remove under", sweeps.remove_under(prefixes.all()));
    const RuleSweeps::Teardown teardown = sweeps.teardown(prefixes.all());
    removal(teardown.failure ? "teardown failed" : "teardown", teardown.removal);
    const auto reply = client.powershell.run_persistent(scripts::count_rules(prefixes.full.current));
    client.transcript.push_back("session count " + (reply ? count_text(last_count(reply->out)) : "none"));
    std::vector<std::string> names;
    names.reserve(PROGRAMS.size());
    for (const std::string& path : PROGRAMS) names.push_back(program_rule_name(prefixes.apps.current, path));
    const PsRun named = client.powershell.run(scripts::count_rules_named(names));
    client.transcript.push_back("named count " + (named.ok() ? count_text(last_count(named.out)) : "uncounted"));
}

TEST_F(PowerShellConformance, AFailedRuleQueryIsNeverACount) {
    // Whatever the scripts print, the client reads no count from a query that failed: a removal that could not see
    // the rules must never read as "none left".
    const auto uncounted = [](const std::vector<std::string>& transcript, const World&) {
        for (const std::string& line : transcript) {
            EXPECT_THAT(line, testing::Not(testing::ContainsRegex(" [0-9]+$|removed [0-9]"))) << "read as a count";
        }
    };
    // A CIM or provider failure is a non-terminating error; a cmdlet that cannot load is a terminating one.
    std::vector<Case> cases;
    for (const sandbox::Fault::Kind kind : {sandbox::Fault::Kind::fail, sandbox::Fault::Kind::absent}) {
        cases.push_back({kind == sandbox::Fault::Kind::fail ? "non-terminating" : "terminating", sweeps,
                         [kind](World& world) { world.faults.inject("Get-NetFirewallRule", {.kind = kind}); },
                         uncounted});
    }
    agree(cases);
}

enum class Run { cold, file, session };

/// Every script builder once, over the hostile values, in the mode the client runs it in.
std::vector<std::pair<Run, std::string>> every_script() {
    const RulePrefixes& prefixes = rule_prefixes();
    std::vector<std::string> full;
    for (const std::string& adapter : ADAPTERS) {
        full.push_back(scripts::adapter_rule(adapter_rule_name(prefixes.full.current, adapter), adapter, true));
        full.push_back(
            scripts::ipv6_rule(adapter_rule_name(prefixes.ipv6.current, adapter), adapter, IPV6_REMOTE_PRIMARY));
    }
    return {
        {Run::cold, scripts::count_rules(prefixes.apps.current)},
        {Run::cold, scripts::set_rules_enabled(prefixes.full.current, true)},
        {Run::session, scripts::set_rules_enabled(prefixes.full.current, false)},
        {Run::cold, scripts::remove_rules(prefixes.apps.current)},
        {Run::cold, scripts::remove_rules_named("Foreign [1] *")},
        {Run::cold, scripts::remove_rules_under(prefixes.all())},
        {Run::file, rules_file(prefixes.apps.current, true)},
        {Run::cold, scripts::batch({scripts::quic_rule(prefixes.quic.current + "q", PROGRAMS[1]),
                                    scripts::self_exempt_rule(prefixes.self_exempt.current + "s", PROGRAMS[0])},
                                   scripts::count_rules(prefixes.quic.current), scripts::Joint::one_line)},
        {Run::cold, scripts::single_program_rule(prefixes.apps.current + "one", PROGRAMS[3])},
        {Run::cold, scripts::discover_adapters(our_ids())},
        {Run::cold, scripts::replace_rules(prefixes.full.current, full)},
        {Run::cold, scripts::single_adapter_rule(prefixes.adapter_block.current + "usb", ADAPTERS[1])},
        {Run::cold, scripts::find_wireguard_adapter("")},
        {Run::cold, scripts::find_wireguard_adapter(ADAPTERS[1])},
        {Run::cold, scripts::firewall_state()},
        {Run::cold, scripts::enable_firewall()},
        {Run::file, scripts::teardown(prefixes.all())},
    };
}

/// Each builder's script that calls the cmdlet, then the split tunnel's steps.
void every_builder_calling(Client& c, const std::string& cmdlet) {
    for (const auto& [run, script] : every_script()) {
        if (!contains(script, cmdlet)) continue;
        if (run == Run::cold) cold(c, script);
        if (run == Run::file) file(c, script);
        if (run == Run::session) session(c, script);
    }
    const auto made = c.split.create_rule("ZephynSplit_" + PROGRAMS[2], PROGRAMS[2], "Block", ADAPTERS);
    c.transcript.push_back(made.value_or("made"));
    c.transcript.push_back(fmt::format("{}", c.split.delete_rule("ZephynSplit_" + PROGRAMS[2])));
    c.transcript.push_back(fmt::format("{}", c.split.remove_wireguard_default_route({"wg-zephyn"})));
}

TEST_F(PowerShellConformance, EveryBuilderAgreesWhenACmdletFails) {
    // A CIM or provider failure is a non-terminating error, which -ErrorAction governs; a cmdlet that cannot be
    // loaded or bound is a terminating one, which only a try catches.
    std::vector<Case> cases;
    for (const char* cmdlet :
         {"Get-NetFirewallRule", "New-NetFirewallRule", "Set-NetFirewallRule", "Remove-NetFirewallRule",
          "Get-NetAdapter", "Get-NetRoute", "Remove-NetRoute", "Get-NetConnectionProfile", "Get-NetFirewallProfile",
          "Set-NetFirewallProfile", "Get-Service", "Start-Service"}) {
        for (const sandbox::Fault::Kind kind : {sandbox::Fault::Kind::fail, sandbox::Fault::Kind::absent}) {
            const std::string name = std::string{cmdlet} + (kind == sandbox::Fault::Kind::fail ? " fails" : " throws");
            cases.push_back({name, [cmdlet](Client& c) { every_builder_calling(c, cmdlet); },
                             [cmdlet, kind](World& world) {
                                 world.faults.inject(cmdlet, {.kind = kind});
                                 world.firewall.set_service_running(false);
                             }});
        }
    }
    agree(cases);
}

TEST_F(PowerShellConformance, TheSplitTunnelsRunsAgree) {
    agree({
        {"discovery",
         [](Client& c) {
             c.transcript.push_back(join(c.split.discover_wireguard_adapters(), "|"));
             c.transcript.push_back(join(c.split.discover_physical_adapters(), "|"));
         }},
        {"rules",
         [](Client& c) {
             for (std::size_t i = 0; i < PROGRAMS.size(); ++i) {
                 const auto made =
                     c.split.create_rule("ZephynSplit_" + std::to_string(i) + PROGRAMS[i], PROGRAMS[i],
                                         i % 2 ? "Allow" : "Block", i % 3 ? std::vector<std::string>{} : ADAPTERS);
                 c.transcript.push_back(made.value_or("made"));
             }
             c.transcript.push_back(join(c.split.list_rule_names_with_prefix("ZephynSplit_"), "|"));
             c.transcript.push_back(fmt::format("{}", c.split.delete_rule("ZephynSplit_1" + PROGRAMS[1])));
             c.transcript.push_back(fmt::format("{}", c.split.delete_rule("Foreign [1] *")));
             c.transcript.push_back(fmt::format("{}", c.split.delete_rule("none")));
         }},
        {"routes",
         [](Client& c) {
             c.transcript.push_back(fmt::format("{}", c.split.remove_wireguard_default_route({"wg-zephyn", "gone"})));
         }},
    });
}

TEST_F(PowerShellConformance, ArgumentsBindAsTheRealCmdletsBindThem) {
    // Each script runs one call and then says whether it bound ($? after a binding error is false) and what the
    // machine answered; a positional argument binds only where the real syntax shows a position.
    std::vector<Case> cases;
    for (const auto& [name, call] : std::vector<std::pair<std::string, std::string>>{
             {"New-NetFirewallRule has no position",
              "New-NetFirewallRule 'Zephyn positional' -Direction Outbound -Action Block | Out-Null"},
             {"Get-NetConnectionProfile has no position", "Get-NetConnectionProfile 'Lab' | Out-Null"},
             {"Get-NetAdapter takes -Name first",
              "Get-NetAdapter 'Ethernet*' | ForEach-Object { Write-Output $_.Name }"},
             {"Get-NetRoute takes -DestinationPrefix first",
              "Get-NetRoute '::/0' | ForEach-Object { Write-Output $_.ifIndex }"},
             {"Remove-NetRoute defaults to ByName", "Remove-NetRoute -DestinationPrefix '::/0' -Confirm:$false"},
             {"Remove-NetRoute takes -DestinationPrefix first", "Remove-NetRoute '0.0.0.0/0' -Confirm:$false"},
             {"Remove-NetRoute asks before it removes", "Remove-NetRoute -DestinationPrefix '::/0'"},
         }) {
        cases.push_back({name, [script = call](Client& c) {
                             cold(c, script + "\nWrite-Output $?");
                             file(c, script + "\nWrite-Output $?");
                         }});
    }
    agree(cases);
}

}  // namespace
}  // namespace zephyn
