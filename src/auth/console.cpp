#include "auth/console.h"

#include <cstdio>

#include <fmt/format.h>

#include "support/redaction.h"

namespace zephyn {

void auth_console(std::string_view message) {
    // One write per line, so that lines of several threads do not interleave. A message may quote the service,
    // whose words must not start a line of their own.
    const std::string line = fmt::format("[Auth] {}\n", escaped_controls(message));
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace zephyn
