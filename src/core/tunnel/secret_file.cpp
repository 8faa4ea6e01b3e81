#include "core/tunnel/secret_file.h"

#include "core/tunnel/tunnel_names.h"
#include "platform/hidden_file.h"
#include "support/files.h"
#include "support/text.h"

namespace zephyn {
SecretFile::SecretFile(std::filesystem::path path, std::string_view text) : _path{std::move(path)} {
    try {
        // A leftover of an earlier attempt would be hidden, and a hidden file is not always replaced.
        remove();
        // Made new, never written through a file that someone else made first.
        if (!write_new_file(_path, with_crlf(text))) {
            throw FileError{"create", _path, std::make_error_code(std::errc::file_exists)};
        }
    } catch (...) {
        remove();
        throw;
    }
    platform::hide_file(_path);
}

void SecretFile::remove() const {
    remove_secret_file(_path);
}

void safe_unlink(const std::filesystem::path& path) {
    if (path.empty()) return;
    std::error_code error;
    fs::remove(path, error);
    if (error) tunnel_log.debug("Could not delete {}: {}", path_text(path), error.message());
}

void remove_secret_file(const std::filesystem::path& path) {
    if (path.empty()) return;
    safe_unlink(path);
    safe_unlink(fs::path{path} += ".tmp");
}

}  // namespace zephyn
