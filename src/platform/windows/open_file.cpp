#include "platform/open_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace zephyn::platform {

std::FILE* open_file(const std::filesystem::path& path, FileMode mode) {
    const bool reading = mode == FileMode::read;
    const int access = reading ? _O_RDONLY : _O_WRONLY | _O_CREAT | (mode == FileMode::create_new ? _O_EXCL : _O_TRUNC);
    const int descriptor = _wopen(path.c_str(), access | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    return descriptor < 0 ? nullptr : _fdopen(descriptor, reading ? "rb" : "wb");
}

}  // namespace zephyn::platform
