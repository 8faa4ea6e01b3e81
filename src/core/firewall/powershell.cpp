#include "core/firewall/powershell.h"

#include <fmt/format.h>

#include "core/firewall/scripts.h"
#include "platform/code_page.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/log.h"
#include "support/machine_folder.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.kill_switch"};

constexpr std::string_view SCRIPT_PREFIX = "trk_ks_";

using Outcome = ProcessResult::Outcome;

/// What Windows takes for the whole command line, in UTF-16 units.
constexpr std::size_t COMMAND_LINE_LIMIT = 32767;

/// The execution policy's refusal names its exception and error id, which are not translated.
bool refused_by_policy(const PsRun& run) {
    return run.code == 1 && (contains(run.err, "PSSecurityException") || contains(run.err, "UnauthorizedAccess"));
}

/// The command line as Windows joins it: each argument quoted where it holds a blank.
std::size_t command_line_length(const Arguments& command) {
    std::size_t length = 0;
    for (const std::string& argument : command) length += char_count(argument) + 3;
    return length;
}

}  // namespace

PowerShell::PowerShell(ProcessRunner& runner, Clock& clock, std::filesystem::path temp_folder, std::string program,
                       std::string module_path)
    : _runner{runner},
      _clock{clock},
      _temp_folder{std::move(temp_folder)},
      _program{std::move(program)},
      _module_path{std::move(module_path)},
      _session_lock{clock} {
    // Only one process runs at a time, so a script file there now was left by one that was killed under its run.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator{_temp_folder, error}) {
        const std::string name = path_text(entry.path().filename());
        if (name.starts_with(SCRIPT_PREFIX) && name.ends_with(".ps1")) remove_file(entry.path());
    }
}

std::string PowerShell::_confined(std::string_view script, std::string_view separator) const {
    return scripts::confine_modules(_module_path) + std::string{separator} + std::string{script};
}

Arguments PowerShell::_command(std::initializer_list<std::string> more) const {
    Arguments command{_program, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass"};
    command.insert(command.end(), more);
    return command;
}

PowerShell::~PowerShell() {
    // No exchange can be running: whoever holds this object also makes every call on it.
    _close_session_locked();
}

PsRun PowerShell::_run(const Arguments& command, std::string_view what, std::stop_token stop) {
    const ProcessResult result = _runner.run(command, TIMEOUT, std::move(stop));
    switch (result.outcome) {
        case Outcome::exited: return {result.exit_code, console_text(result.out), console_text(result.err)};
        case Outcome::timed_out:
            logger.error("PowerShell{} timed out after {}s", what,
                         std::chrono::duration_cast<std::chrono::seconds>(TIMEOUT).count());
            return {124, {}, "timeout"};
        case Outcome::not_found:
            logger.error("powershell.exe not found: {}", result.failure);
            return {127, {}, "powershell.exe not found"};
        case Outcome::failed:
        case Outcome::cancelled: break;
    }
    const std::string description = result.outcome == Outcome::cancelled ? "cancelled" : result.failure;
    logger.error("PowerShell{} run failed: {}", what, description);
    return {1, {}, description};
}

PsRun PowerShell::run(std::string_view script, std::stop_token stop) {
    return _run(_command({"-EncodedCommand", to_base64(to_utf16le(_confined(script, "\n")))}), "", std::move(stop));
}

PsRun PowerShell::run_file(std::string_view script, std::stop_token stop) {
    if (!_files_refused) {
        PsRun result = _run_file(script, stop);
        if (!refused_by_policy(result)) return result;
        _files_refused = true;
        logger.warning("The execution policy refuses script files ({}); scripts run as commands instead",
                       clean_ps_error(result.err));
    }
    const Arguments command = _command({"-EncodedCommand", to_base64(to_utf16le(_confined(script, "\n")))});
    if (command_line_length(command) >= COMMAND_LINE_LIMIT) {
        return {1, {}, "the script does not fit in one command line, and the execution policy refuses script files"};
    }
    return _run(command, "", std::move(stop));
}

PsRun PowerShell::_run_file(std::string_view script, std::stop_token stop) {
    const std::filesystem::path file = _temp_folder / (std::string{SCRIPT_PREFIX} + to_hex(random_bytes(8)) + ".ps1");
    try {
        // PowerShell reads the file elevated, some hundreds of milliseconds later: no one else may be able to change
        // it.
        secure_machine_folder(_temp_folder);
        if (!write_new_file(file, "\xEF\xBB\xBF" + with_crlf(_confined(script, "\n")))) {
            throw FileError{"create", file, std::make_error_code(std::errc::file_exists)};
        }
    } catch (const std::exception& error) {
        logger.error("PowerShell (-File) run failed: {}", error.what());
        // A file that was partly written is ours all the same.
        remove_file(file);
        return {1, {}, error.what()};
    }
    PsRun result = _run(_command({"-File", path_text(file)}), " (-File)", std::move(stop));
    remove_file(file);
    return result;
}

std::optional<PsSessionReply> PowerShell::run_persistent(std::string_view script, std::stop_token stop) {
    const auto lock = _session_lock.acquire(stop);
    if (!lock) return std::nullopt;
    if (!_ensure_session_locked()) return std::nullopt;
    return _exchange_locked(script, stop);
}

bool PowerShell::_ensure_session_locked() {
    if (_session && !_session->exit_code()) return true;
    _session.reset();
    try {
        _session = _runner.spawn(_command({"-Command", "-"}), {.piped = true});
    } catch (const SpawnError& error) {
        logger.error("Failed to open persistent PowerShell session: {}", error.what());
        return false;
    }
    logger.info("Opened persistent PowerShell session");
    return true;
}

std::optional<PsSessionReply> PowerShell::_exchange_locked(std::string_view script, const std::stop_token& stop) {
    // The pipes carry the OEM code page, which is what PowerShell reads and writes there.
    if (!_session->write(platform::to_oem(with_crlf(scripts::session_command(_confined(script, "; ")))))) {
        logger.error("Persistent PS write failed; dropping session");
        _close_session_locked();
        return std::nullopt;
    }
    const Instant deadline = _clock.now() + SESSION_TIMEOUT;
    std::vector<std::string> out_lines;
    bool status_ok = false;
    bool status_seen = false;
    for (int count = 0; count < SESSION_LINES; ++count) {
        const Duration left = std::max(Duration::zero(), deadline - _clock.now());
        const ChildProcess::Line line = _session->read_line(left, stop);
        if (line.status == ChildProcess::Line::Status::ended) {
            logger.error("Persistent PS session closed unexpectedly");
            _close_session_locked();
            return std::nullopt;
        }
        if (line.status != ChildProcess::Line::Status::read) break;
        const std::string text = trim(console_text(line.bytes));
        if (text == scripts::SENTINEL) {
            if (status_seen && !status_ok) return PsSessionReply{1, join(out_lines, "\n")};
            return PsSessionReply{0, join(out_lines, "\n")};
        }
        if (text.starts_with("STATUS:OK")) {
            status_ok = status_seen = true;
        } else if (text.starts_with("STATUS:ERR")) {
            status_ok = false;
            status_seen = true;
            logger.error("Persistent PS error: {}", text.size() > 11 ? text.substr(11) : std::string{});
        } else {
            out_lines.push_back(text);
        }
    }
    if (stop.stop_requested()) {
        // The reply is still coming, and would be taken for the next command's.
        _close_session_locked();
        return std::nullopt;
    }
    logger.error("Persistent PS: sentinel not seen; dropping session");
    _close_session_locked();
    return std::nullopt;
}

void PowerShell::_close_session_locked() {
    if (!_session) return;
    _session->write("exit\r\n");
    _session->kill();
    if (!_session->wait(3s)) _session->kill();
    _session.reset();
}

void PowerShell::close() {
    {
        const auto lock = _session_lock.acquire();
        _close_session_locked();
    }
    logger.info("Closed persistent PowerShell session");
}

std::string clean_ps_error(std::string_view err) {
    if (err.empty()) return "(no error message)";
    for (const std::string& raw : split_lines(err)) {
        const std::string line = trim(raw);
        if (line.empty() || line.starts_with("#<") || line.starts_with("<")) continue;
        return first_chars(line, 200);
    }
    constexpr std::string_view OPEN = "<S S=\"Error\">";
    for (std::size_t start = err.find(OPEN); start != std::string_view::npos; start = err.find(OPEN, start + 1)) {
        const std::size_t text_start = start + OPEN.size();
        const std::size_t end = err.find('<', text_start);
        if (end == std::string_view::npos || end == text_start || err.substr(end, 4) != "</S>") continue;
        const std::string text =
            replace_all(replace_all(err.substr(text_start, end - text_start), "_x000A_", " "), "_x000D_", "");
        return first_chars(text, 200);
    }
    return first_chars(err, 200);
}

}  // namespace zephyn
