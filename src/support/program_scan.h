// Finding the programs below a folder, for the per-program firewall rules: the paths come back in the Windows form
// that those rules name. Any thread; it only lists folders and opens no file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zephyn {

struct ProgramScan {
    /// Each file below the folder whose name ends in ".exe", in any case: a folder's own files in the order in which
    /// it lists them, then each of its subfolders, in that order too, with everything below it. The folder's path,
    /// normalised, begins each one, so a relative folder gives relative paths.
    std::vector<std::string> paths;
    /// Why the scan broke off with `paths` as far as it got; empty when it ran through. A folder that cannot be listed
    /// is no failure: it, or the part below it, holds nothing.
    std::string failure;
};

/// A folder that fails part-way through its listing contributes none of its entries. A link to a folder is not
/// followed (a junction is), and counts as no file; a link to a file, even a missing one, is a file.
ProgramScan find_programs(std::string_view folder);

}  // namespace zephyn
