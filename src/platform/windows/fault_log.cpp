#include "platform/fault_log.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <csignal>

#include <tlhelp32.h>

#include "platform/raw_text.h"
#include "platform/user_files.h"
#include "platform/windows/library.h"
#include "platform/windows/user_file_handle.h"

// A failing thread may have little stack left (an overflow) or hold a lock that the report needs, so it only hands
// its context to a watcher thread made at installation and waits. The watcher suspends each other thread in turn,
// walks its stack by the unwind tables that every x64 module carries, and names the module of each address. Every
// wait is bounded, so a report that cannot be finished still lets the process die.
namespace zephyn::platform {
namespace {

constexpr int DEEPEST = 64;
constexpr DWORD REPORT_WAIT_MS = 30000;

struct ExceptionName {
    DWORD code;
    std::string_view name;
};

constexpr std::array<ExceptionName, 17> EXCEPTION_NAMES{{
    {EXCEPTION_ACCESS_VIOLATION, "access violation"},
    {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "integer overflow"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
    {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "datatype misalignment"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point division by zero"},
    {EXCEPTION_FLT_INVALID_OPERATION, "invalid floating-point operation"},
    {EXCEPTION_FLT_OVERFLOW, "floating-point overflow"},
    {EXCEPTION_FLT_UNDERFLOW, "floating-point underflow"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "non-continuable exception"},
    {EXCEPTION_BREAKPOINT, "breakpoint"},
    {0xC0000409, "stack buffer overrun"},
    {0xC0000374, "heap corruption"},
}};

struct Fault {
    DWORD thread = 0;
    bool aborted = false;
    EXCEPTION_RECORD record{};
    CONTEXT context{};
};

HANDLE fault_file = INVALID_HANDLE_VALUE;
HANDLE fault_raised = nullptr;
HANDLE report_written = nullptr;
DWORD watcher = 0;
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
std::atomic<DWORD> reporter{0};
// Filled by the failing thread before it wakes the watcher.
Fault fault;

using DescribeThread = HRESULT WINAPI(HANDLE, PWSTR*);
DescribeThread* thread_description = nullptr;

void write_out(std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(fault_file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

void write_out(const RawText& text) {
    write_out(text.view());
}

void append_wide(RawText& text, const wchar_t* wide, int length = -1) {
    std::array<char, 512> bytes{};
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, wide, length, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
    // A length of -1 counts the terminating zero.
    text << std::string_view{bytes.data(), count > 0 ? static_cast<std::size_t>(count - (length < 0 ? 1 : 0)) : 0};
}

void append_thread_name(RawText& text, HANDLE thread) {
    PWSTR name = nullptr;
    if (!thread_description || FAILED(thread_description(thread, &name)) || !name) return;
    append_wide(text, name);
    LocalFree(name);
}

bool readable(DWORD64 address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) return false;
    constexpr DWORD UNREADABLE = PAGE_NOACCESS | PAGE_GUARD;
    const auto end = reinterpret_cast<DWORD64>(region.BaseAddress) + region.RegionSize;
    return region.State == MEM_COMMIT && (region.Protect & UNREADABLE) == 0 && address + sizeof(DWORD64) <= end;
}

struct Frame {
    DWORD64 address = 0;
    DWORD64 module = 0;
};

struct Walk {
    std::array<Frame, DEEPEST> frames{};
    int count = 0;
};

// Reads nothing on a stack that is not there to read; a frame so large that its return address lies in another
// region ends the walk.
Walk walk(CONTEXT context) {
    Walk result;
    while (result.count < DEEPEST && context.Rip != 0 && readable(context.Rsp)) {
        DWORD64 module = 0;
        PRUNTIME_FUNCTION const function = RtlLookupFunctionEntry(context.Rip, &module, nullptr);
        result.frames.at(result.count++) = {context.Rip, module};
        const DWORD64 before = context.Rsp;
        if (function) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, module, context.Rip, function, &context, &handler_data, &establisher,
                             nullptr);
        } else {
            // A leaf function, or an address outside any module: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += sizeof(DWORD64);
        }
        if (context.Rsp <= before) break;
    }
    return result;
}

void write_walk(const Walk& stack) {
    for (int i = 0; i < stack.count; ++i) {
        const Frame& frame = stack.frames.at(i);
        RawText line;
        (line << "  ").hex(frame.address);
        HMODULE module = reinterpret_cast<HMODULE>(frame.module);
        if (!module) {
            constexpr DWORD FLAGS =
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
            GetModuleHandleExW(FLAGS, reinterpret_cast<LPCWSTR>(frame.address), &module);
        }
        std::array<wchar_t, MAX_PATH> path{};
        const DWORD length = module ? GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())) : 0;
        if (length > 0) {
            DWORD start = length;
            while (start > 0 && path.at(start - 1) != L'\\' && path.at(start - 1) != L'/') --start;
            line << " ";
            append_wide(line, path.data() + start, static_cast<int>(length - start));
            line << "+";
            line.hex(frame.address - reinterpret_cast<DWORD64>(module), false);
        }
        write_out(line << "\n");
    }
    write_out("\n");
}

void write_heading(bool failing, DWORD id, HANDLE thread) {
    RawText heading;
    heading << (failing ? "Current thread " : "Thread ");
    heading.number(id) << " \"";
    if (thread) append_thread_name(heading, thread);
    write_out(heading << "\" (most recent call first):\n");
}

void write_failing_thread() {
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, fault.thread);
    write_heading(true, fault.thread, thread);
    if (thread) CloseHandle(thread);
    write_walk(walk(fault.context));
}

void write_other_thread(DWORD id) {
    const HANDLE thread =
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!thread) return;
    Walk stack;
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
        alignas(16) CONTEXT context{};
        context.ContextFlags = CONTEXT_FULL;
        if (GetThreadContext(thread, &context)) stack = walk(context);
        // Naming the modules may need a lock that this thread holds, so it runs again first.
        ResumeThread(thread);
    }
    write_heading(false, id, thread);
    CloseHandle(thread);
    write_walk(stack);
}

void write_every_other_thread() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD process = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        const DWORD id = entry.th32ThreadID;
        if (entry.th32OwnerProcessID == process && id != fault.thread && id != watcher) write_other_thread(id);
    }
    CloseHandle(snapshot);
}

void write_report() {
    RawText heading;
    heading << "Fatal fault: ";
    if (fault.aborted) {
        heading << "aborted (SIGABRT)";
    } else {
        const DWORD code = fault.record.ExceptionCode;
        std::string_view name = "unknown exception";
        for (const ExceptionName& known : EXCEPTION_NAMES) {
            if (known.code == code) name = known.name;
        }
        (heading << name << " (").hex(code, false) << ")";
        if (code == EXCEPTION_ACCESS_VIOLATION && fault.record.NumberParameters >= 2) {
            const ULONG_PTR kind = fault.record.ExceptionInformation[0];
            heading << (kind == 0 ? ", reading" : kind == 1 ? ", writing" : ", executing") << " address ";
            heading.hex(fault.record.ExceptionInformation[1]);
        }
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
    constexpr std::uint64_t TICKS_BEFORE_1970 = 116'444'736'000'000'000;
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    heading << "\nTime: ";
    heading.utc_time(static_cast<std::int64_t>((ticks - TICKS_BEFORE_1970) / TICKS_PER_SECOND)) << "\nProcess ";
    write_out(heading.number(GetCurrentProcessId()) << "\n\n");
    write_failing_thread();
    write_every_other_thread();
}

DWORD WINAPI watch(void*) {
    WaitForSingleObject(fault_raised, INFINITE);
    write_report();
    SetEvent(report_written);
    return 0;
}

// Whether the watcher wrote a report. A second failing thread waits for the first one's to end the process.
bool hand_to_watcher(const EXCEPTION_RECORD* record, const CONTEXT& context) {
    const DWORD self = GetCurrentThreadId();
    DWORD none = 0;
    if (self == watcher) return false;  // The report itself failed.
    if (!reporter.compare_exchange_strong(none, self)) {
        if (none == self) return false;
        Sleep(INFINITE);
    }
    fault.thread = self;
    fault.aborted = record == nullptr;
    if (record) fault.record = *record;
    fault.context = context;
    SetEvent(fault_raised);
    return WaitForSingleObject(report_written, REPORT_WAIT_MS) == WAIT_OBJECT_0;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
    hand_to_watcher(exception->ExceptionRecord, *exception->ContextRecord);
    return previous_filter ? previous_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// The C run time calls this from abort(), with the handler already reset, and then ends the process.
void on_abort(int) {
    alignas(16) CONTEXT context{};
    RtlCaptureContext(&context);
    hand_to_watcher(nullptr, context);
}

}  // namespace

bool enable_fault_log(const std::filesystem::path& path) {
    std::error_code error;
    fault_file = in_user_folder(path) ? open_user_handle(path, FILE_APPEND_DATA, OPEN_ALWAYS, error)
                                      : CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fault_file == INVALID_HANDLE_VALUE) return false;
    thread_description = system_function<DescribeThread>(L"kernel32.dll", "GetThreadDescription");
    fault_raised = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    report_written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!fault_raised || !report_written) return false;
    constexpr SIZE_T WATCHER_STACK = 256 * 1024;
    const HANDLE thread = CreateThread(nullptr, WATCHER_STACK, watch, nullptr, 0, &watcher);
    if (!thread) return false;
    CloseHandle(thread);
    previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
    std::signal(SIGABRT, on_abort);
    return true;
}

}  // namespace zephyn::platform
