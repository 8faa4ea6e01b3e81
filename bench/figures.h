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

void print(const Figure& figure);

/// The median of the samples.
double median(std::vector<double> samples);
double milliseconds(std::chrono::steady_clock::duration duration);

// A process as the system counts it.

/// Its peak resident memory.
std::int64_t peak_memory_kib(std::int64_t pid);
/// The processor time it has had, user and system.
double processor_seconds(std::int64_t pid);
/// Its share of one core over `span`, in per cent.
double processor_share(std::int64_t pid, std::chrono::seconds span);

// The groups of figures; each prints its own.

/// Start, memory and processor figures of the built executable on a desktop of its own.
void desktop_figures();
/// The folder scan of split mode.
void scan_figures();

}  // namespace zephyn::bench
