// The remembered e-mail and password of the login screen, in "credentials.json" of the per-user folder. The
// password is protected for the current Windows user; the e-mail lies beside it in clear. No state, no lock, and no
// failure escapes: any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config/folders.h"

namespace zephyn::credentials_store {

struct Credentials {
    std::string email;
    std::string password;
};

/// The parent of TEMP_DIR, worked out anew on every call.
std::filesystem::path store_path(const Folders& folders);

/// False when protecting the password or writing the file failed; the old file then stays as it was.
bool save(const Folders& folders, const std::string& email, const std::string& password);
/// Nothing when the file is missing or cannot be used; such a file stays.
std::optional<Credentials> load(const Folders& folders);
/// Whether the file exists, whatever it holds.
bool has_stored(const Folders& folders);
/// The stored address, read without unprotecting anything.
std::optional<std::string> stored_email(const Folders& folders);
/// True when no file is left.
bool clear(const Folders& folders);

}  // namespace zephyn::credentials_store
