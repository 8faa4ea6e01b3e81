#include "platform/fault_log.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/raw_text.h"
#include "platform/user_files.h"

// Everything below the installation runs in a signal handler, so it calls only what is safe there: system calls,
// and glibc's backtrace, which is safe once its first call has loaded the unwinder.
namespace zephyn::platform {
namespace {

struct FatalSignal {
    int number;
    std::string_view name;
    std::string_view description;
};

constexpr std::array<FatalSignal, 5> FATAL_SIGNALS{{
    {SIGSEGV, "SIGSEGV", "segmentation fault"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "floating-point exception"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGABRT, "SIGABRT", "aborted"},
}};

constexpr int DEEPEST = 64;
// A thread that does not answer in this time (it blocks signals, or is stuck) is reported as such.
constexpr long ANSWER_WAIT_MS = 1000;
constexpr unsigned REPORT_WAIT_S = 30;

int fault_file = -1;
// The thread that writes the report, so that a second fault elsewhere waits for the first to end the process.
std::atomic<pid_t> reporter{0};
// The thread asked for its stack: its id while asked, its negated id once it has begun to write.
std::atomic<pid_t> asked{0};
std::atomic<pid_t> answered{0};

// The stack of a thread that another one faulted is asked for with this signal.
int stack_request_signal() {
    return SIGRTMAX - 1;
}

// A stack overflow leaves no room for the handler on the failing stack. Threads do not inherit this one: on them
// an overflow ends the process without a report.
alignas(16) std::array<char, 64 * 1024> alternate_stack;

void write_out(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fault_file, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void write_out(const RawText& text) {
    write_out(text.view());
}

void sleep_ms(long milliseconds) {
    timespec pause{0, milliseconds * 1'000'000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

/// The name that the thread gave itself, without the line break.
void append_thread_name(RawText& text, pid_t thread) {
    RawText path;
    path << "/proc/self/task/";
    path.number(static_cast<std::uint64_t>(thread)) << "/comm";
    std::array<char, 64> file_name{};
    path.view().copy(file_name.data(), file_name.size() - 1);
    const int file = open(file_name.data(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return;
    std::array<char, 32> name{};
    const ssize_t count = read(file, name.data(), name.size());
    close(file);
    std::string_view view{name.data(), count > 0 ? static_cast<std::size_t>(count) : 0};
    if (!view.empty() && view.back() == '\n') view.remove_suffix(1);
    text << view;
}

void write_own_stack(pid_t self, bool failing) {
    RawText heading;
    heading << (failing ? "Current thread " : "Thread ");
    heading.number(static_cast<std::uint64_t>(self)) << " \"";
    append_thread_name(heading, self);
    heading << "\" (most recent call first):\n";
    write_out(heading);
    std::array<void*, DEEPEST> frames{};
    backtrace_symbols_fd(frames.data(), backtrace(frames.data(), DEEPEST), fault_file);
    write_out("\n");
}

void on_stack_request(int, siginfo_t*, void*) {
    const int saved_errno = errno;
    const pid_t self = gettid();
    pid_t expected = self;
    // A request that its asker has given up on is not answered.
    if (asked.compare_exchange_strong(expected, -self)) {
        write_own_stack(self, false);
        answered.store(self);
    }
    errno = saved_errno;
}

bool await_answer(pid_t thread, long milliseconds) {
    for (long waited = 0; waited < milliseconds; ++waited) {
        if (answered.load() == thread) return true;
        sleep_ms(1);
    }
    return answered.load() == thread;
}

void ask_for_stack(pid_t thread) {
    answered.store(0);
    asked.store(thread);
    if (tgkill(getpid(), thread, stack_request_signal()) != 0) return;  // It has ended meanwhile.
    if (await_answer(thread, ANSWER_WAIT_MS)) return;
    pid_t expected = thread;
    if (asked.compare_exchange_strong(expected, 0)) {
        RawText text;
        text << "Thread ";
        text.number(static_cast<std::uint64_t>(thread)) << " \"";
        append_thread_name(text, thread);
        text << "\": did not answer\n\n";
        write_out(text);
        return;
    }
    await_answer(thread, 2 * ANSWER_WAIT_MS);  // It has begun to write.
}

struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

void ask_every_other_thread(pid_t self) {
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return;
    alignas(8) std::array<char, 4096> entries{};
    for (long count; (count = syscall(SYS_getdents64, tasks, entries.data(), entries.size())) > 0;) {
        for (long at = 0; at < count;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries.data() + at);
            at += entry->length;
            pid_t thread = 0;
            for (const char* digit = entry->name; *digit >= '0' && *digit <= '9'; ++digit) {
                thread = thread * 10 + (*digit - '0');
            }
            if (thread > 0 && thread != self) ask_for_stack(thread);
        }
    }
    close(tasks);
}

const FatalSignal* fatal_signal(int number) {
    for (const FatalSignal& signal : FATAL_SIGNALS) {
        if (signal.number == number) return &signal;
    }
    return nullptr;
}

void on_fault(int number, siginfo_t* info, void*) {
    const pid_t self = gettid();
    pid_t none = 0;
    if (!reporter.compare_exchange_strong(none, self) && none != self) {
        // Another thread writes a report, and then ends the process.
        for (;;) pause();
    }
    if (none != self) {
        // A report that hangs (the fault came while a lock that the unwinder needs was held) still ends.
        alarm(REPORT_WAIT_S);
        const FatalSignal* const signal = fatal_signal(number);
        RawText heading;
        heading << "Fatal fault: " << signal->description << " (" << signal->name << ")";
        if (number != SIGABRT) (heading << " at address ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        heading << "\nTime: ";
        heading.utc_time(time(nullptr)) << "\nProcess ";
        heading.number(static_cast<std::uint64_t>(getpid())) << "\n\n";
        write_out(heading);
        write_own_stack(self, true);
        ask_every_other_thread(self);
    }
    // A fault in the report itself goes straight to the default, which ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(number, &fallback, nullptr);
    raise(number);
}

}  // namespace

bool enable_fault_log(const std::filesystem::path& path) {
    if (in_user_folder(path)) {
        std::error_code error;
        if (std::FILE* file = open_user_file(path, FileMode::append, error)) {
            fault_file = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
            std::fclose(file);
        }
    } else {
        fault_file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fault_file < 0) return false;
    std::array<void*, 1> first{};
    backtrace(first.data(), 1);

    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    if (sigaltstack(&stack, nullptr) != 0) return false;

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    action.sa_sigaction = on_fault;
    for (const FatalSignal& signal : FATAL_SIGNALS) {
        if (sigaction(signal.number, &action, nullptr) != 0) return false;
    }
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_sigaction = on_stack_request;
    return sigaction(stack_request_signal(), &action, nullptr) == 0;
}

}  // namespace zephyn::platform
