// A fuzz target as an ordinary test: it is handed each file of the folders named on its command line once, in the
// order of their names, so that the seeds and every input that once found a fault run on each build under the
// sanitizers, which end the program at a fault. A folder without a file is a failure: it would test nothing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/seams.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator{argv[i]}) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) {
            std::fprintf(stderr, "%s holds no input\n", argv[i]);
            return 1;
        }
        for (const fs::path& file : files) {
            std::ifstream in{file, std::ios::binary};
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>{in}, {}};
            std::printf("%s (%zu bytes)\n", file.filename().c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        }
        std::printf("%zu input(s) of %s replayed\n", files.size(), argv[i]);
    }
    return 0;
}
