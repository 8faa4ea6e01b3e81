#include "platform/machine_folder.h"

namespace zephyn::platform {

std::string_view describe(FolderVerdict verdict) {
    switch (verdict) {
        case FolderVerdict::safe: return "safe";
        case FolderVerdict::missing: return "missing";
        case FolderVerdict::not_a_folder: return "not a folder";
        case FolderVerdict::reparse_point: return "a reparse point";
        case FolderVerdict::foreign_owner: return "owned by someone other than the administrators";
        case FolderVerdict::open_to_others: return "open to others than the administrators";
        case FolderVerdict::unreadable: return "its security cannot be read";
    }
    return "unknown";
}

}  // namespace zephyn::platform
