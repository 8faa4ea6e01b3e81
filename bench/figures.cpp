#include "bench/figures.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

namespace zephyn::bench {

void print(const Figure& figure) {
    std::cout << fmt::format("{} {:.3g} {}  (floor: {})", figure.name, figure.value, figure.unit, figure.floor)
              << std::endl;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::int64_t peak_memory_kib(std::int64_t pid) {
    std::ifstream status{fmt::format("/proc/{}/status", pid)};
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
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
