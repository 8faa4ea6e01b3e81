#include "core/split/process_control.h"

#include <algorithm>
#include <set>

#include "platform/process_table.h"
#include "platform/programs.h"
#include "support/log.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.proxifyre_manager"};

constexpr Duration KILL_ORPHANS_TIMEOUT = 8s;
constexpr Duration TASKLIST_TIMEOUT = 8s;
constexpr Duration TASKKILL_TIMEOUT = 10s;
constexpr Duration FLUSH_TIMEOUT = 5s;
constexpr Duration GRACE_CHECK_EVERY = 400ms;
constexpr Duration SETTLE_CHECK_EVERY = 300ms;

Duration seconds(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>{std::max(0.0, value)});
}

int occurrences(std::string_view text, std::string_view word) {
    int count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
}

/// Without a session filter, an administrator's tasklist and taskkill reach every user's processes.
std::string in_session(std::uint32_t session) {
    return "SESSION eq " + std::to_string(session);
}

bool same_program(std::string_view left, std::string_view right) {
    return equal_ignoring_case(windows_path::normalize(left), windows_path::normalize(right));
}

}  // namespace

ProcessControl::ProcessControl(ProcessRunner& runner, Clock& clock)
    : _runner{runner}, _clock{clock}, _session{platform::current_session()} {}

std::optional<std::vector<std::int64_t>> ProcessControl::_own_pids(const std::string& program_path) {
    const auto listed = _runner.processes_of_image(windows_path::file_name(program_path));
    if (!listed) {
        logger.error("The process list could not be read; no {} counts as ours", windows_path::file_name(program_path));
        return std::nullopt;
    }
    std::vector<std::int64_t> pids;
    for (const platform::RunningProcess& process : *listed) {
        if (process.session == _session && same_program(process.image_path, program_path)) pids.push_back(process.pid);
    }
    return pids;
}

bool ProcessControl::runs_here(const std::string& program_path) {
    const auto pids = _own_pids(program_path);
    return pids && !pids->empty();
}

int ProcessControl::kill_orphan_proxifyre(const std::string& proxifyre_exe, std::stop_token stop) {
    const auto pids = _own_pids(proxifyre_exe);
    if (!pids || pids->empty()) return 0;
    // By id, so that a program that merely shares the name, or ours in another user's session, goes on.
    Arguments command{platform::system_program("taskkill.exe"), "/F"};
    for (const std::int64_t pid : *pids) command.insert(command.end(), {"/PID", std::to_string(pid)});
    const ProcessResult result = _runner.run(command, KILL_ORPHANS_TIMEOUT, stop);
    if (!result.exited()) {
        logger.error("kill_orphan_proxifyre failed: {}", result.failure);
        return 0;
    }
    int count = static_cast<int>(pids->size());
    if (result.exit_code != 0) {
        // Some were ended and some not: each that went has its line, in the display language.
        const std::string text = console_text(result.out);
        count = occurrences(text, "SUCCESS");
        if (count == 0) count = occurrences(text, "xito");
    }
    if (count > 0) logger.warning("Killed {} orphan ProxiFyre process(es) at startup", count);
    return count;
}

void ProcessControl::_taskkill_image(const std::string& image_name, bool force, const std::stop_token& stop) {
    Arguments command{platform::system_program("taskkill.exe")};
    if (force) command.emplace_back("/F");
    command.insert(command.end(), {"/FI", in_session(_session), "/IM", image_name});
    const ProcessResult result = _runner.run(command, TASKKILL_TIMEOUT, stop);
    if (!result.exited()) logger.error("taskkill {}{} failed: {}", force ? "/F " : "", image_name, result.failure);
}

Arguments ProcessControl::tasklist_command(const std::string& image_name, std::uint32_t session) {
    // The table cuts an image name at 25 characters; CSV gives it whole.
    return {platform::system_program("tasklist.exe"),
            "/FI",
            "IMAGENAME eq " + image_name,
            "/FI",
            in_session(session),
            "/FO",
            "CSV",
            "/NH"};
}

bool ProcessControl::lists_image(std::string_view csv, std::string_view image_name) {
    for (const std::string& line : split_lines(csv)) {
        const std::string row = trim(line);
        if (!row.starts_with('"')) continue;
        const std::size_t end = row.find('"', 1);
        if (end != std::string::npos && equal_ignoring_case(std::string_view{row}.substr(1, end - 1), image_name)) {
            return true;
        }
    }
    return false;
}

bool ProcessControl::is_image_running(const std::string& image_name, std::stop_token stop) {
    const ProcessResult result = _runner.run(tasklist_command(image_name, _session), TASKLIST_TIMEOUT, stop);
    if (!result.exited()) {
        logger.error("tasklist check failed for {}: {}", image_name, result.failure);
        return true;
    }
    return lists_image(console_text(result.out), image_name);
}

std::vector<std::string> ProcessControl::close_protected_apps(const std::vector<std::string>& image_names,
                                                              double grace_s, double force_settle_s,
                                                              std::stop_token stop) {
    std::set<std::string> names;
    for (const std::string& name : image_names) {
        if (!trim(name).empty()) names.insert(trim(name));
    }
    std::vector<std::string> running;
    for (const std::string& name : names) {
        if (is_image_running(name, stop)) running.push_back(name);
    }
    if (running.empty()) return {};
    const auto still_running = [&] {
        std::erase_if(running, [&](const std::string& name) { return !is_image_running(name, stop); });
    };

    for (const std::string& name : running) {
        logger.info("STOP: gracefully closing protected app {}", name);
        _taskkill_image(name, false, stop);
    }
    const Instant deadline = _clock.now() + seconds(grace_s);
    while (_clock.now() < deadline) {
        still_running();
        if (running.empty()) return {};
        _clock.sleep(GRACE_CHECK_EVERY, stop);
        if (stop.stop_requested()) return running;
    }

    for (const std::string& name : running) {
        logger.warning("STOP: protected app {} didn't close gracefully; force-killing", name);
        _taskkill_image(name, true, stop);
    }
    const Instant settled = _clock.now() + seconds(force_settle_s);
    while (_clock.now() < settled) {
        if (std::ranges::none_of(running, [&](const std::string& name) { return is_image_running(name, stop); })) {
            return {};
        }
        _clock.sleep(SETTLE_CHECK_EVERY, stop);
        if (stop.stop_requested()) return running;
    }

    still_running();
    if (!running.empty())
        logger.error("STOP: protected app(s) still running after force-kill: {}", quoted_list(running));
    return running;
}

void ProcessControl::flush_dns_cache(std::stop_token stop) {
    const ProcessResult result =
        _runner.run({platform::system_program("ipconfig.exe"), "/flushdns"}, FLUSH_TIMEOUT, stop);
    if (result.exited()) {
        logger.info("Flushed DNS cache (split now healthy)");
    } else {
        logger.debug("DNS flush failed (ignored): {}", result.failure);
    }
}

std::vector<std::string> ProcessControl::main_browser_paths(const std::vector<std::string>& app_paths) {
    std::vector<std::string> browsers;
    for (const std::string& path : app_paths) {
        const std::string name = to_lower(path.substr(path.find_last_of("/\\") + 1));
        if (std::ranges::find(MAIN_BROWSER_IMAGES, name) != MAIN_BROWSER_IMAGES.end()) browsers.push_back(path);
    }
    return browsers;
}

}  // namespace zephyn
