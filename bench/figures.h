// What the benchmark measures and how it says so: one line per figure, its name, value and unit, and beside it the
// floor that the same run measured.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zephyn::bench {

struct Figure {
    std::string name;
    double value;
    std::string unit;
    /// What the value is measured against, from this run.
    std::string floor;
};

/// From here on, standard output is the table's alone: what else the process writes there (the session manager's
/// lines of the window that runs in this process) goes to standard error.
void keep_stdout_for_the_table();
void print(const Figure& figure);
/// A line of the table that says why figures are missing.
void note(const std::string& text);

/// The median of the samples.
double median(std::vector<double> samples);
double milliseconds(std::chrono::steady_clock::duration duration);

// A process as the system counts it.

/// Its peak resident memory.
std::int64_t peak_memory_kib(std::int64_t pid);
/// Its resident memory now.
std::int64_t resident_memory_kib(std::int64_t pid);
/// Its resident memory that no file backs: its heap, which is every arena of the allocator (the UI thread, which
/// is not the process's first, allocates from one of its own, outside the "[heap]" mapping), and its stacks.
std::int64_t anonymous_kib(std::int64_t pid);
/// The processor time it has had, user and system.
double processor_seconds(std::int64_t pid);
/// Its share of one core over `span`, in per cent.
double processor_share(std::int64_t pid, std::chrono::seconds span);

// The groups of figures; each prints its own.

/// Start, memory and processor figures of the built executable on a desktop of its own.
void desktop_figures();
/// The folder scan of split mode.
void scan_figures();
/// The speed test's error and bytes against a throttled server, on simulated time.
void speedtest_figures();
/// The connect's own overhead and the UI loop's stalls, of the main window in this process.
void window_figures();
/// Memory, threads and handles of the built executable over many connects, switches and disconnects.
void growth_figures();

}  // namespace zephyn::bench
