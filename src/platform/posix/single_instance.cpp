#include "platform/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zephyn::platform {
namespace {

std::filesystem::path lock_file(const std::string& name) {
    // The runtime folder is the user's own, as a session's names are on Windows; the temporary folder is everybody's.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::filesystem::path{runtime} / (name + ".lock");
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getuid()) + ".lock");
}

}  // namespace

bool claim_single_instance(const std::string& name) {
    std::filesystem::path file;
    try {
        file = lock_file(name);
    } catch (const std::filesystem::filesystem_error&) {
        return true;
    }
    const int descriptor = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return true;
    // The descriptor stays open, and the lock with it, until the process ends. A lock belongs to the opening, not to
    // the process, so a second claim in this process is refused as one from another process would be.
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    const bool held = errno == EWOULDBLOCK;
    close(descriptor);
    return !held;
}

}  // namespace zephyn::platform
