#include "core/desktop/crash_reporter.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include <fmt/format.h>

#include "config/settings.h"
#include "platform/os_description.h"
#include "platform/stack_trace.h"
#include "support/dates.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/log.h"
#include "support/redaction.h"
#include "support/text.h"
#include "support/thread.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.crash_reporter"};

constexpr std::string_view LOG_FILE_NAME = "zephyn_flet.log";

// The names of the dumps of one second: "crash_20261229_031500.txt", then "_2", "_3" and so on.
constexpr int MOST_DUMPS_IN_A_SECOND = 1000;

std::string app_version() {
    return APP_VERSION.empty() ? "unknown" : std::string{APP_VERSION};
}

// The C++ run time that the program was built with and ships beside it.
std::string runtime_version() {
    return fmt::format("{}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
}

std::string header_line(std::string_view label, std::string_view value) {
    return fmt::format("{:<11}: {}\n", label, value);
}

// C++ exceptions carry no stack. Ours is recorded at the throw; for one thrown inside a library, the stack that
// reported it still shows which thread and which handler met it.
std::string trace_text(const std::exception_ptr& failure) {
    platform::Stack stack = platform::throw_stack(failure);
    std::string text = "The stack at the throw, outermost call first:\n";
    if (stack.empty()) {
        stack = platform::capture_stack();
        text = "The stack that reported the failure, outermost call first (its throw was not seen):\n";
    }
    std::reverse(stack.begin(), stack.end());
    for (const void* frame : stack) text += "  " + platform::describe_address(frame) + "\n";
    return text + describe(failure) + "\n";
}

std::string dump_text(const Folders& folders, WallTime now, const std::exception_ptr& failure,
                      const std::string& thread_name) {
    const std::string title = fmt::format("{} — crash report", APP_NAME);
    return title + "\n" + std::string(char_count(title), '=') + "\n" +  //
           header_line("time_utc", iso_time(now, Zone::utc)) +          //
           header_line("version", app_version()) +                      //
           header_line("platform", platform::os_description()) +        //
           header_line("runtime", runtime_version()) +                  //
           header_line("thread", thread_name.empty() ? current_thread_name() : thread_name) +
           header_line("exception", describe(failure)) +  //
           "\n--- traceback ---\n" + trace_text(failure) + "\n--- log tail ---\n" + log_tail(folders) + "\n";
}

struct TerminateChain {
    Folders folders;
    Clock* clock;
    std::terminate_handler previous;
    // Kept, since a failing thread may still be reading the one that a later installation replaced.
    const TerminateChain* earlier;
};

std::atomic<const TerminateChain*> terminate_chain{nullptr};

// What nothing caught on the main thread, or on a thread that start_thread did not make, ends here. The dump names
// the thread as current_thread_name() does, which calls every thread that start_thread did not make "MainThread".
[[noreturn]] void on_terminate() {
    if (const TerminateChain* const chain = terminate_chain.load()) {
        if (const std::exception_ptr failure = std::current_exception()) {
            write_crash_dump(chain->folders, *chain->clock, failure);
        }
        try {
            if (chain->previous) chain->previous();
        } catch (...) {  // NOLINT(bugprone-empty-catch): a previous handler's failure changes nothing.
        }
    }
    std::abort();
}

void install_terminate_handler(const Folders& folders, Clock& clock) {
    const std::terminate_handler replaced = std::get_terminate();
    const TerminateChain* const earlier = terminate_chain.load();
    // Installed again, the handler chains to what it replaced the first time, so that one failure makes one dump.
    const std::terminate_handler previous = replaced == on_terminate && earlier ? earlier->previous : replaced;
    terminate_chain.store(new TerminateChain{folders, &clock, previous, earlier});
    std::set_terminate(on_terminate);
}

void install_thread_hook(const Folders& folders, Clock& clock) {
    const auto previous = std::make_shared<Guarded<ThreadHook>>();
    ThreadHook hook = [folders, &clock, previous](std::exception_ptr failure, const std::string& thread_name) {
        write_crash_dump(folders, clock, failure, thread_name);
        try {
            if (const ThreadHook next = previous->get()) next(failure, thread_name);
        } catch (...) {  // NOLINT(bugprone-empty-catch): a previous hook's failure changes nothing.
        }
    };
    // Under the lock, so that a thread that fails meanwhile finds the previous hook in place.
    previous->with([&](ThreadHook& slot) { slot = set_thread_hook(std::move(hook)); });
}

}  // namespace

void install_crash_reporter(const Folders& folders, Clock& clock) {
    install_terminate_handler(folders, clock);
    install_thread_hook(folders, clock);
    logger.info("Crash reporter installed (dumps -> {})", path_text(crash_dir(folders)));
}

std::optional<fs::path> write_crash_dump(const Folders& folders, Clock& clock, std::exception_ptr failure,
                                         const std::string& thread_name) {
    try {
        if (!failure) throw std::invalid_argument{"no failure to report"};
        const WallTime now = clock.wall();
        const fs::path folder = crash_dir(folders);
        const std::string stamp = format_time(now, Zone::utc, "%Y%m%d_%H%M%S");
        const std::string text = with_crlf(dump_text(folders, now, failure, thread_name));
        // Created only where no file is, so that two dumps never share one.
        for (int number = 1; number <= MOST_DUMPS_IN_A_SECOND; ++number) {
            const std::string suffix = number == 1 ? "" : fmt::format("_{}", number);
            const fs::path path = folder / fmt::format("crash_{}{}.txt", stamp, suffix);
            if (!write_new_file(path, text)) continue;
            try {
                logger.error("Crash dump written: {}", path_text(path));
            } catch (...) {  // NOLINT(bugprone-empty-catch): the dump is there all the same.
            }
            return path;
        }
        throw std::runtime_error{"every name for a dump in this second is taken"};
    } catch (...) {
        try {
            logger.exception("crash_reporter: failed to write dump");
        } catch (...) {  // NOLINT(bugprone-empty-catch): nowhere is left to tell.
        }
        return std::nullopt;
    }
}

fs::path crash_dir(const Folders& folders) {
    // The folders always name a temporary folder, so its parent, the per-user root, is always there to take.
    fs::path folder = folders.TEMP_DIR.parent_path() / "crash";
    // A folder that cannot be made shows when the dump is written into it.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

std::string log_tail(const Folders& folders, int count) {
    try {
        const fs::path path = folders.LOGS_DIR / LOG_FILE_NAME;
        if (!file_exists(path)) return "(log file not found)";
        const std::vector<std::string> lines = split_lines(valid_utf8(read_file(path)));
        const auto kept = std::min(lines.size(), static_cast<std::size_t>(std::max(count, 0)));
        // A line may quote what a server or a tool said, secrets and all.
        return without_secrets(join({lines.end() - static_cast<std::ptrdiff_t>(kept), lines.end()}, "\n"));
    } catch (const std::exception& error) {
        return fmt::format("(could not read log: {})", error.what());
    } catch (...) {
        return "(could not read log: unknown failure)";
    }
}

}  // namespace zephyn
