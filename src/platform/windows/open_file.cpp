#include "platform/open_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace zephyn::platform {

std::FILE* open_file(const std::filesystem::path& path, FileMode mode) {
    const bool reading = mode == FileMode::read;
    const int writing = mode == FileMode::create_new ? _O_EXCL : mode == FileMode::append ? _O_APPEND : _O_TRUNC;
    const int access = reading ? _O_RDONLY : _O_WRONLY | _O_CREAT | writing;
    const int descriptor = _wopen(path.c_str(), access | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    const char* form = reading ? "rb" : mode == FileMode::append ? "ab" : "wb";
    return descriptor < 0 ? nullptr : _fdopen(descriptor, form);
}

}  // namespace zephyn::platform
