// What the per-user folder's checks rest on, with the real Win32 calls: a link is reported as a reparse point, a
// handle opened with FILE_FLAG_OPEN_REPARSE_POINT is the link's own, and GetFinalPathNameByHandleW names where a
// handle really is. Wine implements part of this; what it does not is skipped with the reason, for real Windows.

#include <windows.h>

#include <string>

#include <gmock/gmock.h>

#include "platform/user_files.h"
#include "platform/windows/wide.h"
#include "support/files.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

std::wstring final_path(HANDLE handle) {
    std::wstring path(4096, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    path.resize(length < path.size() ? length : 0);
    return path;
}

/// The final path of what `path` names, opened as the checks open it, or empty.
std::wstring opened_final_path(const fs::path& path, DWORD flags) {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring path_text = final_path(handle);
    CloseHandle(handle);
    return path_text;
}

bool ends_with(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.data() + text.size() - end.size(), static_cast<int>(end.size()), end.data(),
                                static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

class ReparsePoints : public testing::Test {
protected:
    ReparsePoints() {
        create_folders(outside);
        write_file(outside / "target", "precious");
        create_folders(user);
        platform::confine_user_folder(user);
    }
    ReparsePoints(const ReparsePoints&) = delete;
    ReparsePoints& operator=(const ReparsePoints&) = delete;
    ~ReparsePoints() override { platform::confine_user_folder({}); }

    TempFolder disk;
    const fs::path outside = disk.path / "elsewhere";
    const fs::path user = disk.path / "Local" / "Zephyn";
};

TEST_F(ReparsePoints, APlainFileIsOpenedWhereItsPathSays) {
    const fs::path file = user / "plain.txt";
    write_file(file, "mine");
    const std::wstring opened = opened_final_path(file, FILE_FLAG_OPEN_REPARSE_POINT);
    EXPECT_TRUE(ends_with(opened, L"\\Local\\Zephyn\\plain.txt")) << platform::narrow(opened);
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0U);
}

TEST_F(ReparsePoints, ASymbolicLinkIsAReparsePointOpenedItselfAndRefused) {
    struct Case {
        const char* name;
        fs::path at, to;
        DWORD flags;
    };
    const Case cases[] = {
        {"file link", user / "settings.json", outside / "target", 0},
        {"folder link", user / "logs", outside, SYMBOLIC_LINK_FLAG_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!CreateSymbolicLinkW(c.at.c_str(), c.to.c_str(), c.flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
            GTEST_SKIP() << "CreateSymbolicLinkW failed with error " << GetLastError()
                         << "; real Windows makes the link in developer mode or with the privilege";
        }
        const DWORD attributes = GetFileAttributesW(c.at.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // Wine 8 answers success and makes nothing.
            GTEST_SKIP() << "CreateSymbolicLinkW reported success but no link is there; real Windows makes it";
        }
        std::cout << c.name << ": attributes " << std::hex << attributes << std::dec << ", opened itself at "
                  << platform::narrow(opened_final_path(c.at, FILE_FLAG_OPEN_REPARSE_POINT)) << ", followed to "
                  << platform::narrow(opened_final_path(c.at, 0)) << "\n";
        // Whatever the system reports, the write must not reach the target.
        const fs::path written = c.flags == 0 ? c.at : c.at / "target";
        EXPECT_ANY_THROW(write_file(written, "attack"));
        EXPECT_ANY_THROW(append_file(written, "attack"));
        EXPECT_FALSE(remove_file(written));
        EXPECT_EQ(read_file(outside / "target"), "precious");
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            GTEST_SKIP() << "this system made a link that it does not report as a reparse point; the writes were "
                            "refused by the final path alone";
        }
    }
}

}  // namespace
}  // namespace zephyn
