// The machine's running processes as the system itself records them: the full path of each one's program file and
// the session it runs in, which a program cannot choose the way it chooses its file name. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephyn::platform {

struct RunningProcess {
    std::int64_t pid = 0;
    /// Nothing when the system would not say.
    std::optional<std::uint32_t> session;
    /// The program file's full path (UTF-8); empty when the process could not be opened to ask, as a protected one
    /// cannot.
    std::string image_path;

    bool operator==(const RunningProcess&) const = default;
};

/// The session that this process runs in: the signed-in user's desktop.
std::uint32_t current_session();

/// The processes whose program file is named `image_name`, in any letter case; nothing when the system's list
/// cannot be read.
std::optional<std::vector<RunningProcess>> processes_of_image(std::string_view image_name);

}  // namespace zephyn::platform
