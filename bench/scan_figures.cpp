// How the folder scan of split mode grows with the folder: one of 20,000 files against one of 2,000, each spread
// over subfolders of 100 files, one in ten a program.
#include <chrono>

#include <fmt/format.h>

#include "bench/figures.h"
#include "support/files.h"
#include "support/program_scan.h"
#include "tests/harness/temp_folder.h"

namespace zephyn::bench {
namespace {

void fill(const fs::path& folder, int files) {
    for (int i = 0; i < files; ++i) {
        const fs::path sub = folder / fmt::format("sub{:03}", i / 100);
        if (i % 100 == 0) create_folders(sub);
        write_file(sub / (i % 10 == 0 ? fmt::format("tool{}.exe", i) : fmt::format("data{}.bin", i)), {});
    }
}

double scan_ms(const fs::path& folder) {
    std::vector<double> samples;
    for (int run = 0; run < 5; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const ProgramScan scan = find_programs(path_text(folder));
        samples.push_back(milliseconds(std::chrono::steady_clock::now() - started));
        if (!scan.failure.empty()) throw std::runtime_error{scan.failure};
    }
    return median(samples);
}

}  // namespace

void scan_figures() {
    const TempFolder disk;
    fill(disk.path / "small", 2000);
    fill(disk.path / "large", 20000);
    const double small = scan_ms(disk.path / "small");
    const double large = scan_ms(disk.path / "large");
    print({"scan_ratio", large / small, "x",
           fmt::format("{:.1f} ms for 2,000 files, {:.1f} ms for 20,000", small, large)});
}

}  // namespace zephyn::bench
