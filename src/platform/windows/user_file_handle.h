// A handle of a file in the per-user folder, opened as platform/user_files.h promises. Any thread.
#pragma once

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace zephyn::platform {

/// INVALID_HANDLE_VALUE on failure, with `error` set. The caller closes the handle, which no child inherits.
HANDLE open_user_handle(const std::filesystem::path& path, DWORD access, DWORD disposition, std::error_code& error);

}  // namespace zephyn::platform
