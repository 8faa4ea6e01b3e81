#include "platform/open_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace zephyn::platform {

std::FILE* open_file(const std::filesystem::path& path, FileMode mode) {
    const bool reading = mode == FileMode::read;
    const bool appending = mode == FileMode::append || mode == FileMode::append_lines;
    const int writing = mode == FileMode::create_new ? _O_EXCL : appending ? _O_APPEND : _O_TRUNC;
    const int access = reading ? _O_RDONLY : _O_WRONLY | _O_CREAT | writing;
    const int translation = mode == FileMode::append_lines ? _O_TEXT : _O_BINARY;
    const int descriptor = _wopen(path.c_str(), access | translation | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    const char* form = reading ? "rb" : mode == FileMode::append_lines ? "at" : appending ? "ab" : "wb";
    return descriptor < 0 ? nullptr : _fdopen(descriptor, form);
}

}  // namespace zephyn::platform
