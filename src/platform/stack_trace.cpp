#include "platform/stack_trace.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include <cxxabi.h>
#include <unwind.h>

namespace zephyn::platform {
namespace {

constexpr std::size_t DEEPEST = 64;

struct Collected {
    std::array<const void*, DEEPEST> frames{};
    std::size_t count = 0;
    int skip = 0;
};

_Unwind_Reason_Code collect(_Unwind_Context* context, void* data) {
    auto& collected = *static_cast<Collected*>(data);
    const auto address = reinterpret_cast<const void*>(_Unwind_GetIP(context));  // NOLINT(performance-no-int-to-ptr)
    if (!address) return _URC_END_OF_STACK;
    if (collected.skip > 0) {
        --collected.skip;
        return _URC_NO_REASON;
    }
    collected.frames.at(collected.count++) = address;
    return collected.count == DEEPEST ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// The unwinder is the same on both systems: glibc's and MinGW's C++ run times unwind through it. The stack starts
// at the caller, less `skip` further calls.
[[gnu::noinline]] Collected collect_stack(int skip) {
    Collected collected;
    collected.skip = skip + 1;
    _Unwind_Backtrace(collect, &collected);
    return collected;
}

// The last throws of the whole process, in a ring that needs no allocation and no lock. A record's sequence number
// is odd while its writer fills it; a reader that sees it change takes nothing from that record.
constexpr std::size_t REMEMBERED = 64;

struct ThrowRecord {
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<const void*> object{nullptr};
    std::atomic<const std::type_info*> type{nullptr};
    std::atomic<std::size_t> count{0};
    std::array<std::atomic<const void*>, DEEPEST> frames{};
};

struct ThrowRing {
    std::atomic<std::uint64_t> next{0};
    std::array<ThrowRecord, REMEMBERED> records;
};

ThrowRing& throw_ring() {
    static auto* const ring = new ThrowRing;
    return *ring;
}

void remember_throw(const void* object, const std::type_info* type, const Collected& stack) {
    ThrowRing& ring = throw_ring();
    ThrowRecord& record = ring.records.at(ring.next.fetch_add(1, std::memory_order_relaxed) % REMEMBERED);
    std::uint64_t sequence = record.sequence.load(std::memory_order_relaxed);
    // Another thread that is filling this record keeps it; this throw then goes unrecorded.
    if (sequence % 2 != 0 ||
        !record.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_relaxed)) {
        return;
    }
    // Each store releases, so that a reader who sees any of them also sees the odd sequence and tries no further.
    record.object.store(object, std::memory_order_release);
    record.type.store(type, std::memory_order_release);
    record.count.store(stack.count, std::memory_order_release);
    for (std::size_t i = 0; i < stack.count; ++i)
        record.frames.at(i).store(stack.frames.at(i), std::memory_order_release);
    record.sequence.store(sequence + 2, std::memory_order_release);
}

// libstdc++'s exception_ptr is one pointer to the thrown object: the same object that __cxa_throw was handed.
const void* thrown_object(const std::exception_ptr& failure) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, &failure, sizeof object);  // NOLINT(bugprone-undefined-memory-manipulation)
    return object;
}

const std::type_info* thrown_type(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        return abi::__cxa_current_exception_type();
    }
}

}  // namespace

[[gnu::noinline]] Stack capture_stack(int skip) {
    const Collected collected = collect_stack(skip + 1);
    return {collected.frames.begin(), collected.frames.begin() + static_cast<std::ptrdiff_t>(collected.count)};
}

Stack throw_stack(const std::exception_ptr& failure) {
    if (!failure) return {};
    const void* const object = thrown_object(failure);
    const std::type_info* const type = thrown_type(failure);
    ThrowRing& ring = throw_ring();
    const std::uint64_t newest = ring.next.load(std::memory_order_relaxed);
    // Newest first, since a later exception may have been given the memory of an earlier one.
    for (std::uint64_t back = 1; back <= REMEMBERED && back <= newest; ++back) {
        const ThrowRecord& record = ring.records.at((newest - back) % REMEMBERED);
        const std::uint64_t before = record.sequence.load(std::memory_order_acquire);
        if (before == 0 || before % 2 != 0 || record.object.load(std::memory_order_acquire) != object) continue;
        const std::type_info* const recorded_type = record.type.load(std::memory_order_acquire);
        Stack stack(std::min(record.count.load(std::memory_order_acquire), DEEPEST));
        for (std::size_t i = 0; i < stack.size(); ++i) stack[i] = record.frames.at(i).load(std::memory_order_acquire);
        // The loads above acquire, so this one comes after them: a write that began meanwhile shows here.
        if (record.sequence.load(std::memory_order_relaxed) != before) continue;
        if (recorded_type && type && *recorded_type == *type) return stack;
    }
    return {};
}

}  // namespace zephyn::platform

// The linker sends every __cxa_throw of our code here, and __real___cxa_throw to the run time's own.
extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    zephyn::platform::remember_throw(object, type, zephyn::platform::collect_stack(1));
    __real___cxa_throw(object, type, destroy);
}

// The standard library throws from inside itself, where the wrap above does not reach, when a call of ours goes wrong
// in its headers: an empty std::function called, an index out of range, a number that does not parse. The linker sends
// those helpers here, which throw the same exceptions, with the same texts, from our code.
[[noreturn]] void __wrap__ZSt25__throw_bad_function_callv() {
    throw std::bad_function_call{};
}

[[noreturn]] void __wrap__ZSt20__throw_out_of_rangePKc(const char* what) {
    throw std::out_of_range{what};
}

[[noreturn]] void __wrap__ZSt24__throw_out_of_range_fmtPKcz(const char* format, ...) {
    std::array<char, 512> what{};
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(what.data(), what.size(), format, arguments);
    va_end(arguments);
    throw std::out_of_range{what.data()};
}

[[noreturn]] void __wrap__ZSt20__throw_length_errorPKc(const char* what) {
    throw std::length_error{what};
}

[[noreturn]] void __wrap__ZSt19__throw_logic_errorPKc(const char* what) {
    throw std::logic_error{what};
}

[[noreturn]] void __wrap__ZSt24__throw_invalid_argumentPKc(const char* what) {
    throw std::invalid_argument{what};
}

[[noreturn]] void __wrap__ZSt20__throw_system_errori(int code) {
    throw std::system_error{code, std::generic_category()};
}
}
