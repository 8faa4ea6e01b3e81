// The operating-system processes that split tunnelling touches: leftover ProxiFyre processes, the protected browsers,
// and the DNS resolver's cache. A name proves nothing, since any user may run any program under any name: ProxiFyre
// is ours only by its full path and this session, and a browser is ours to close only in this session. It keeps no
// state, so any thread may use it, several at once; every operation blocks its caller until its commands are done.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace zephyn {

/// The browsers that the fail-safe may close and that the early block cuts off first.
inline constexpr std::array<std::string_view, 3> MAIN_BROWSER_IMAGES{"msedge.exe", "firefox.exe", "chrome.exe"};

class ProcessControl {
public:
    ProcessControl(ProcessRunner& runner, Clock& clock);

    /// Ends by force every process of the program at `proxifyre_exe` in this session; how many went (0 when none
    /// ran or on failure).
    int kill_orphan_proxifyre(const std::string& proxifyre_exe, std::stop_token stop = {});

    /// Whether the program at this full path runs in this session; false when the system's list cannot be read.
    bool runs_here(const std::string& program_path);

    /// Whether a process of this image runs in this session; true also when the check fails, so that a caller errs
    /// on the safe side.
    bool is_image_running(const std::string& image_name, std::stop_token stop = {});

    /// "tasklist" for the processes of one image in one session, in CSV without a header, and whether its output
    /// lists the image (in any letter case).
    static Arguments tasklist_command(const std::string& image_name, std::uint32_t session);
    static bool lists_image(std::string_view csv, std::string_view image_name);

    /// Asks the programs of this session to close, waits `grace_s`, then forces them and waits `force_settle_s`.
    /// Returns the names still running. `stop` ends the waits early, leaving the names not yet seen gone as
    /// survivors.
    std::vector<std::string> close_protected_apps(const std::vector<std::string>& image_names, double grace_s = 4.0,
                                                  double force_settle_s = 1.5, std::stop_token stop = {});

    /// "ipconfig /flushdns"; its outcome is only logged.
    void flush_dns_cache(std::stop_token stop = {});

    /// The paths whose file name, in lower case, is a main browser's image; in order, repeats kept.
    static std::vector<std::string> main_browser_paths(const std::vector<std::string>& app_paths);

private:
    /// The processes of ours among those of this image: the program at `program_path`, in this session.
    std::optional<std::vector<std::int64_t>> _own_pids(const std::string& program_path);
    void _taskkill_image(const std::string& image_name, bool force, const std::stop_token& stop);

    ProcessRunner& _runner;
    Clock& _clock;
    const std::uint32_t _session;
};

}  // namespace zephyn
