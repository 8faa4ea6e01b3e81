#include "platform/command_line.h"

#include <fstream>
#include <string>

namespace zephyn::platform {

std::optional<std::filesystem::path> program_argument() {
    std::ifstream line{"/proc/self/cmdline", std::ios::binary};
    std::string word;
    if (!std::getline(line, word, '\0') || word.empty()) return std::nullopt;
    return word;
}

}  // namespace zephyn::platform
