#include "bench/figures.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

namespace zephyn::bench {

namespace {

FILE* table = stdout;

void write_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), table);
    std::fflush(table);
}

}  // namespace

void keep_stdout_for_the_table() {
    std::fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    if (kept < 0) return;
    FILE* const stream = fdopen(kept, "w");
    if (stream == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return;
    table = stream;
}

void print(const Figure& figure) {
    write_line(fmt::format("{} {:.3g} {}  (floor: {})", figure.name, figure.value, figure.unit, figure.floor));
}

void note(const std::string& text) {
    write_line(text);
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

namespace {

std::int64_t status_kib(std::int64_t pid, std::string_view field) {
    std::ifstream status{fmt::format("/proc/{}/status", pid)};
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::stoll(line.substr(field.size()));
    }
    return 0;
}

}  // namespace

std::int64_t peak_memory_kib(std::int64_t pid) {
    return status_kib(pid, "VmHWM:");
}

std::int64_t resident_memory_kib(std::int64_t pid) {
    return status_kib(pid, "VmRSS:");
}

std::int64_t anonymous_kib(std::int64_t pid) {
    std::ifstream rollup{fmt::format("/proc/{}/smaps_rollup", pid)};
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Anonymous:")) return std::stoll(line.substr(10));
    }
    return 0;
}

double processor_seconds(std::int64_t pid) {
    std::ifstream stat{fmt::format("/proc/{}/stat", pid)};
    std::string text{std::istreambuf_iterator<char>{stat}, {}};
    // The name in brackets may hold blanks; the fields counted from it are plain.
    std::istringstream fields{text.substr(text.rfind(')') + 2)};
    std::vector<std::string> values{std::istream_iterator<std::string>{fields}, {}};
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(values.at(11)) + std::stod(values.at(12))) / ticks;
}

double processor_share(std::int64_t pid, std::chrono::seconds span) {
    const double before = processor_seconds(pid);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double spent = processor_seconds(pid) - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return 100.0 * spent / wall;
}

}  // namespace zephyn::bench
