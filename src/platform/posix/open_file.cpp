#include "platform/open_file.h"

namespace zephyn::platform {

std::FILE* open_file(const std::filesystem::path& path, FileMode mode) {
    if (mode == FileMode::read) return std::fopen(path.c_str(), "re");
    if (mode == FileMode::append || mode == FileMode::append_lines) return std::fopen(path.c_str(), "ae");
    return std::fopen(path.c_str(), mode == FileMode::create_new ? "wxe" : "we");
}

}  // namespace zephyn::platform
