// Whether a newer version has been published: the backend's public manifest "version.json", fetched with the
// system's curl and compared with the running version. It downloads and installs nothing, and acts on nothing it
// reads: the download page is handed back as data. No state; any thread but the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/process.h"

namespace zephyn {

struct UpdateInfo {
    /// True in every one that the check returns.
    bool update_available;
    /// The running version must be updated.
    bool is_critical;
    /// The manifest's newest version, trimmed.
    std::string latest;
    /// The running version as the caller gave it.
    std::string current;
    /// The download page: always an absolute http or https address.
    std::string url;
    std::string changelog;
    /// In the caller's language, else in English, else empty.
    std::string notes;
};

/// curl's limit on the fetch, in seconds; the child is ended 2 s after it.
inline constexpr int FETCH_TIMEOUT_S = 6;

/// The manifest in the backend's public storage, read without any key.
std::string manifest_url();

/// The page that stands in for a manifest's download address that is missing or unfit.
std::string default_download_url();

/// An update when the manifest names a version newer than `current_version`; otherwise, and on any failure, nothing.
/// Never throws. Blocks for at most 8 s.
std::optional<UpdateInfo> check_for_update(ProcessRunner& runner, const std::string& current_version,
                                           const std::string& lang = "en", const std::string& url = manifest_url());

/// -1 when `a` is older than `b`, 0 when equal, 1 when newer. Throws std::out_of_range for a number beyond 64 bits.
int compare_versions(std::string_view a, std::string_view b);

/// The whole numbers at the start of a version: "0.1.0 - ALPHA" gives 0, 1, 0. A blank or any character but a digit
/// or a dot ends it. Throws std::out_of_range for a number beyond 64 bits.
std::vector<std::uint64_t> parse_version(std::string_view text);

}  // namespace zephyn
