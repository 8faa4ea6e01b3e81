// A file that holds a secret only for as long as a program needs to read it: created new, hidden, and deleted with
// this object, and with it the ".tmp" sibling that earlier versions wrote it through. One thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace zephyn {

class SecretFile {
public:
    /// Throws FileError, leaving neither file behind.
    SecretFile(std::filesystem::path path, std::string_view text);
    SecretFile(const SecretFile&) = delete;
    SecretFile& operator=(const SecretFile&) = delete;
    ~SecretFile() { remove(); }

    const std::filesystem::path& path() const { return _path; }

    /// Deletes it now. A file that cannot be deleted is logged and left.
    void remove() const;

private:
    const std::filesystem::path _path;
};

/// Deletes a file and its ".tmp" sibling, if they exist; failures are logged, never raised.
void remove_secret_file(const std::filesystem::path& path);

/// Deletes a file if it exists; a failure is logged, never raised.
void safe_unlink(const std::filesystem::path& path);

}  // namespace zephyn
