// What split mode needs of the machine: the firewall enforcing, which must hold before anything is armed, and the
// readiness report (administrator rights, ProxiFyre's driver, its executable, a .NET runtime), which is logged and
// written to the "diag" folder for support. The report's probes are slow, so it runs on a thread of its own. Any
// thread.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/connection/controller_types.h"
#include "core/firewall/kill_switch.h"
#include "support/process.h"

namespace zephyn {

/// Makes sure that the Windows Firewall enforces, enabling it when it does not: 1 when it does, 0 otherwise or when
/// the check fails. Never throws.
int ensure_firewall_for_split(KillSwitch& kill_switch, std::stop_token stop = {});

struct ReadinessReport {
    /// Check name to 1 (passed) or 0, in the order checked.
    std::vector<std::pair<std::string, int>> checks;
    /// The missing pieces without which split mode cannot work: "ndisrd", "proxifyre_exe".
    std::vector<std::string> fatal;
};

class SplitReadiness {
public:
    /// The report goes to the folder "diag" beside `logs_dir`.
    SplitReadiness(ProcessRunner& runner, Clock& clock, std::filesystem::path logs_dir)
        : _runner{runner}, _clock{clock}, _logs_dir{std::move(logs_dir)} {}

    /// Runs the checks, logging each, after the firewall's result when one is given.
    ReadinessReport check(std::optional<int> firewall_enforcing, const std::string& proxifyre_exe,
                          std::stop_token stop = {});

    /// Writes "split-preflight-<local time>.txt" and returns its path; nothing when it could not (which is logged).
    std::optional<std::filesystem::path> write_report(const ReadinessReport& report, const ServerEntry& server);

    /// check, then write_report, then the FATAL line when something essential is missing. Never throws.
    void run(const ServerEntry& server, std::optional<int> firewall_enforcing, const std::string& proxifyre_exe,
             std::stop_token stop = {});

    static bool is_admin();
    /// "sc query <name>" exits 0 and says RUNNING.
    bool driver_running(const std::string& name, std::stop_token stop = {});
    /// "dotnet --list-runtimes" exits 0 and lists something.
    bool dotnet_present(std::stop_token stop = {});

private:
    ProcessRunner& _runner;
    Clock& _clock;
    const std::filesystem::path _logs_dir;
};

}  // namespace zephyn
