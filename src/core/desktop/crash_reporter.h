// A failure that nothing caught leaves a crash dump: a text file in the per-user "crash" folder with the time, the
// program's version, the system, the run time, the thread, the failure with its trace, and the end of the log.
// Nothing reads, sends or deletes dumps; the user passes them on by hand. Any thread.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "config/folders.h"
#include "support/clock.h"

namespace zephyn {

/// How many lines of the log end a dump.
inline constexpr int LOG_TAIL_LINES = 200;

/// Puts the reporter into the thread hook and the terminate handler, each chained to the one that it replaces,
/// creates the crash folder and logs where dumps go. Once per process, on the main thread during start-up; a thread
/// that is already running is covered too. Start-up logs what it throws and carries on.
void install_crash_reporter(const Folders& folders, Clock& clock = get_clock());

/// Writes one dump of `failure` and returns its path, or nothing when it could not (and then logs why). An empty
/// thread name stands for the calling thread's. Never throws.
std::optional<std::filesystem::path> write_crash_dump(const Folders& folders, Clock& clock, std::exception_ptr failure,
                                                      const std::string& thread_name = {});

/// The folder that dumps go to, beside the temporary folder; created when it is missing, if it can be.
std::filesystem::path crash_dir(const Folders& folders);

/// The last `count` lines of the application log joined by LF, or a bracketed reason why there are none. Never
/// throws.
std::string log_tail(const Folders& folders, int count = LOG_TAIL_LINES);

}  // namespace zephyn
