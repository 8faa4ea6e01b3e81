// Protection of a small secret for the current user of this machine, so that the program keeps no key of its own.
// Any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zephyn::platform {

/// The system refused. The message names the call and its error code, never the data.
struct ProtectionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// On Windows, the Data Protection API in the scope of the current Windows user: another user cannot unprotect
/// the result. Elsewhere a development stand-in that only obfuscates, with a key file in the user's home folder:
/// it protects nothing from anyone who can read that folder.
std::string protect_for_user(std::string_view bytes);
/// Throws ProtectionError for data protected for another user, or damaged.
std::string unprotect_for_user(std::string_view bytes);

}  // namespace zephyn::platform
