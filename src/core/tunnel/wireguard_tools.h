// The programs that the tunnel manager starts: where WireGuard's two are, and how each command is run. Any thread.
#pragma once

#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/process.h"

namespace zephyn {

/// Where wireguard.exe, which installs and removes tunnel services, and wg.exe, which reports their state, are.
struct WireGuardTools {
    std::string wireguard_exe;
    std::string wg_exe;
};

/// The first candidate that exists, else the first candidate, so that the check below can name it.
std::string find_binary(std::span<const std::string_view> candidates);

/// The given paths, and WireGuard's folder under Program Files for those that are empty.
WireGuardTools locate_wireguard_tools(WireGuardTools given = {});

/// Throws WireGuardNotInstalled for the first one that is missing.
void require_binaries(const WireGuardTools& tools);

/// What a command that ran to its end, or was killed at its time-out, gave: its output as text with LF line ends.
struct CommandOutput {
    int exit_code = 0;
    std::string out;
    std::string err;
};

/// Exit code 124, no output and the error "timeout" when the time-out passes; that is logged. Throws SpawnError when
/// the program cannot be started, and Cancelled on `stop`.
CommandOutput run_command(ProcessRunner& runner, const Arguments& argv, Duration timeout,
                          const std::stop_token& stop = {});

/// Whether the program of a failed start does not exist.
inline bool is_missing(const SpawnError& error) {
    return error.outcome == ProcessResult::Outcome::not_found;
}

}  // namespace zephyn
