// The values that earlier versions left in the current user's Run key. Any thread.
#pragma once

#include <string>
#include <vector>

namespace zephyn::platform {

/// Deletes the values of these names from HKCU\Software\Microsoft\Windows\CurrentVersion\Run, in order. A value that
/// is not there is skipped; any other error ends the work at once, the names after it untried. The key itself and
/// values of other names are never touched. Best effort: it never fails, and elsewhere there is nothing to delete.
void delete_run_values(const std::vector<std::string>& names) noexcept;

}  // namespace zephyn::platform
