#include "core/tunnel/wireguard_tools.h"

#include <vector>

#include <fmt/format.h>

#include "core/tunnel/tunnel_names.h"
#include "core/tunnel/tunnel_types.h"
#include "platform/programs.h"
#include "support/cancel.h"
#include "support/files.h"

namespace zephyn {
namespace {

constexpr std::string_view INSTALL_PAGE = "https://www.wireguard.com/install/";

}  // namespace

std::string find_binary(std::span<const std::string_view> candidates) {
    for (const std::string_view candidate : candidates) {
        if (platform::find_program(std::string{candidate})) return std::string{candidate};
    }
    // Never a search along PATH, whose folders the user may write.
    return std::string{candidates.front()};
}

WireGuardTools locate_wireguard_tools(WireGuardTools given) {
    // Where WireGuard's installer puts them, under the known folder.
    if (given.wireguard_exe.empty()) given.wireguard_exe = platform::program_files_program("WireGuard\\wireguard.exe");
    if (given.wg_exe.empty()) given.wg_exe = platform::program_files_program("WireGuard\\wg.exe");
    return given;
}

void require_binaries(const WireGuardTools& tools) {
    for (const auto& [name, path] :
         {std::pair{"wireguard.exe", &tools.wireguard_exe}, std::pair{"wg.exe", &tools.wg_exe}}) {
        if (!platform::find_program(*path)) {
            throw WireGuardNotInstalled{
                fmt::format("{} not found at {}. Install WireGuard from {}", name, *path, INSTALL_PAGE)};
        }
    }
}

CommandOutput run_command(ProcessRunner& runner, const Arguments& argv, Duration timeout, const std::stop_token& stop) {
    const ProcessResult result = runner.run(argv, timeout, stop);
    switch (result.outcome) {
        case ProcessResult::Outcome::exited:
            return {result.exit_code, console_text(result.out), console_text(result.err)};
        case ProcessResult::Outcome::timed_out:
            tunnel_log.error("Command timed out after {}s: {}", in_seconds(timeout), argv.at(0));
            return {124, "", "timeout"};
        case ProcessResult::Outcome::cancelled: throw Cancelled{};
        case ProcessResult::Outcome::not_found:
        case ProcessResult::Outcome::failed: break;
    }
    throw SpawnError{result};
}

}  // namespace zephyn
