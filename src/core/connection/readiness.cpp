#include "core/connection/readiness.h"

#include <system_error>

#include <fmt/format.h>

#include "core/firewall/list_text.h"
#include "platform/admin.h"
#include "platform/programs.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.app_controller"};

constexpr Duration DRIVER_QUERY_TIMEOUT = 5s;
constexpr Duration DOTNET_QUERY_TIMEOUT = 8s;

/// {'Public': 1, 'Private': 0}
std::string profiles_text(const FirewallState& state) {
    std::vector<std::string> entries;
    entries.reserve(state.profiles.size());
    for (const auto& [name, on] : state.profiles) entries.push_back(fmt::format("{}: {}", quoted_text(name), on));
    return "{" + join(entries, ", ") + "}";
}

/// Whether the file is there and holds something; false for whatever keeps us from knowing.
bool non_empty_file(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    const fs::path file = to_path(path);
    if (!fs::is_regular_file(file, error)) return false;
    const std::uintmax_t size = fs::file_size(file, error);
    return !error && size > 0;
}

/// Runs a probe's program; a program that is missing, fails to start or hangs is a probe that says no.
ProcessResult probe(ProcessRunner& runner, const Arguments& command, Duration timeout, std::stop_token stop) {
    try {
        return runner.run(command, timeout, std::move(stop));
    } catch (const std::exception& error) {
        return ProcessResult::unfinished(ProcessResult::Outcome::failed, command.at(0), error.what());
    }
}

}  // namespace

int ensure_firewall_for_split(KillSwitch& kill_switch, std::stop_token stop) {
    int enforcing = 0;
    try {
        const FirewallState state = kill_switch.firewall_state(stop);
        logger.info("preflight firewall_enforcing = {} active={} profiles={}", state.enforcing ? 1 : 0, state.active,
                    profiles_text(state));
        if (state.enforcing) return 1;
        const KillSwitchResult fixed = kill_switch.ensure_firewall_enabled(stop);
        logger.info("preflight firewall_enforcing_after_fix = {} {}", fixed.ok ? 1 : 0, fixed.message);
        enforcing = fixed.ok ? 1 : 0;
    } catch (...) {
        logger.exception("firewall preflight raised; continuing");
    }
    return enforcing;
}

ReadinessReport SplitReadiness::check(std::optional<int> firewall_enforcing, const std::string& proxifyre_exe,
                                      std::stop_token stop) {
    ReadinessReport report;
    if (firewall_enforcing) report.checks.emplace_back("firewall_enforcing", *firewall_enforcing);
    const auto mark = [&](const std::string& name, bool ok, const std::string& detail = {}) {
        report.checks.emplace_back(name, ok ? 1 : 0);
        logger.info("preflight {:<22} = {} {}", name, ok ? 1 : 0, detail);
        return ok;
    };

    mark("admin", is_admin());
    if (!mark("ndisrd_driver", driver_running("ndisrd", stop))) report.fatal.emplace_back("ndisrd");
    if (!mark("proxifyre_exe", non_empty_file(proxifyre_exe), proxifyre_exe)) {
        report.fatal.emplace_back("proxifyre_exe");
    }
    mark("dotnet", dotnet_present(stop));
    return report;
}

std::optional<std::filesystem::path> SplitReadiness::write_report(const ReadinessReport& report,
                                                                  const ServerEntry& server) {
    try {
        const fs::path folder = _logs_dir.parent_path() / "diag";
        create_folders(folder);
        const std::string stamp = format_time(_clock.wall(), Zone::local, "%Y%m%d-%H%M%S");
        const fs::path file = folder / to_path("split-preflight-" + stamp + ".txt");

        std::vector<std::string> lines{
            "Zephyn split preflight \u2014 " + stamp,
            // The line's region is what names the server to whoever reads the report.
            fmt::format("server={} socks={}:{}", server.region.empty() ? "?" : server.region, server.socks5_host,
                        server.socks5_port),
            "",
            "checks (1=ok):",
        };
        for (const auto& [name, value] : report.checks) lines.push_back(fmt::format("  {:<26} {}", name, value));
        if (!report.fatal.empty()) lines.push_back("FATAL missing: " + join(report.fatal, ", "));

        write_file(file, join(lines, "\r\n"));
        logger.info("split preflight report -> {}", path_text(file));
        return file;
    } catch (...) {
        logger.exception("writing split diag report raised");
        return std::nullopt;
    }
}

void SplitReadiness::run(const ServerEntry& server, std::optional<int> firewall_enforcing,
                         const std::string& proxifyre_exe, std::stop_token stop) {
    try {
        const ReadinessReport report = check(firewall_enforcing, proxifyre_exe, std::move(stop));
        write_report(report, server);
        if (!report.fatal.empty()) logger.error("split foundation report FATAL: {}", quoted_list(report.fatal));
    } catch (...) {
        logger.exception("split foundation report raised");
    }
}

bool SplitReadiness::is_admin() {
    return platform::is_user_an_admin();
}

bool SplitReadiness::driver_running(const std::string& name, std::stop_token stop) {
    const ProcessResult result =
        probe(_runner, {platform::system_program("sc.exe"), "query", name}, DRIVER_QUERY_TIMEOUT, std::move(stop));
    return result.succeeded() && contains(result.out, "RUNNING");
}

bool SplitReadiness::dotnet_present(std::stop_token stop) {
    const ProcessResult result =
        probe(_runner, {platform::program_files_program("dotnet\\dotnet.exe"), "--list-runtimes"}, DOTNET_QUERY_TIMEOUT,
              std::move(stop));
    return result.succeeded() && !trim(console_text(result.out)).empty();
}

}  // namespace zephyn
