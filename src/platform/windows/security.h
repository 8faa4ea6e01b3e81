// What the folder checks share of Windows' security descriptors: who counts as the administrators, and which entry of
// an access list lets someone else in. Any thread.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace zephyn::platform {

struct LocalFreed {
    void operator()(void* memory) const { LocalFree(memory); }
};
/// What a security call handed out with LocalAlloc.
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreed>;

/// Local System or the Administrators. Under Wine, also the user who runs this: Wine keeps no security descriptor, and
/// answers for every file with its Unix owner, shown as that user's SID, and entries made from its mode; and every
/// process of that user runs with the same elevated token, so there is no one else who could be an administrator.
bool is_administration(PSID sid);
/// NT SERVICE\TrustedInstaller, which owns the system's own folders.
bool is_trusted_installer(PSID sid);
/// "S-1-5-…", or words that say it could not be read.
std::string sid_text(PSID sid);

/// An entry of an access list that gives someone untrusted a right that matters.
struct Grant {
    std::string trustee;
    ACCESS_MASK rights = 0;
    /// It reaches only what the folder holds, not the folder itself.
    bool inherit_only = false;
};

/// The first allowing entry of `dacl` that grants any of `rights` to a SID that `trusted` refuses. Denying entries are
/// passed over, as they take away no right that matters here; a missing list, an entry that cannot be read, and an
/// allowing entry of a kind whose trustee is not a plain SID count as a grant to everyone.
std::optional<Grant> first_grant_to_others(PACL dacl, ACCESS_MASK rights, bool (*trusted)(PSID));

}  // namespace zephyn::platform
