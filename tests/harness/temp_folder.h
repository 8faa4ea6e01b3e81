// An empty folder that is removed with this object. Its name has a blank and an accent, as users' folders do.
#pragma once

#include "support/encoding.h"
#include "support/files.h"

namespace zephyn {

class TempFolder {
public:
    TempFolder() { create_folders(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    const fs::path path = fs::temp_directory_path() / to_path("zéphyn test " + to_hex(random_bytes(6)));
};

}  // namespace zephyn
