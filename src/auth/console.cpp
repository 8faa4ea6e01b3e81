#include "auth/console.h"

#include <cstdio>

#include <fmt/format.h>

namespace zephyn {

void auth_console(std::string_view message) {
    // One write per line, so that lines of several threads do not interleave.
    const std::string line = fmt::format("[Auth] {}\n", message);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace zephyn
