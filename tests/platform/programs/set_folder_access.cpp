// The installer's step that gives the program's folders their owner and access list, as an installer that writes
// under Program Files does:
//   set_folder_access <SDDL> <folder>...
// The SDDL's owner and access list replace the folder's, and the list is protected, so that nothing of the folder
// above is inherited. "{user}" in it stands for the SID of the user who runs this. Windows only. Status 0 when each
// folder answers with them; 1, with the reason on standard error, when they could not be set; 3 when the system took
// them but answers with others, which it prints on standard output (Wine keeps only a file's Unix mode, and answers
// with an owner and an access list made from the mode and the file's Unix owner).
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

namespace {

struct LocalMemory {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::wstring sddl_of(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION what) {
    LPWSTR text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text, nullptr) ==
        FALSE) {
        return {};
    }
    const std::unique_ptr<wchar_t, LocalMemory> owned{text};
    return text;
}

std::wstring user_sid() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) return {};
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    LPWSTR text = nullptr;
    if (read == FALSE || ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text) == FALSE) {
        return {};
    }
    const std::unique_ptr<wchar_t, LocalMemory> owned{text};
    return text;
}

/// The owner and access list that `folder` answers with, as SDDL; empty when they cannot be read.
std::wstring answered(const wchar_t* folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    constexpr SECURITY_INFORMATION WHAT = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, WHAT, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS) {
        return {};
    }
    const std::unique_ptr<void, LocalMemory> owned{descriptor};
    return sddl_of(descriptor, WHAT);
}

int fail(const char* what, DWORD error) {
    std::fprintf(stderr, "set_folder_access: %s (error %lu)\n", what, error);
    return 1;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** const argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) return fail("usage: set_folder_access <SDDL> <folder>...", 0);
    std::wstring sddl = argv[1];
    for (auto at = sddl.find(L"{user}"); at != std::wstring::npos; at = sddl.find(L"{user}")) {
        sddl.replace(at, 6, user_sid());
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr) ==
        FALSE) {
        return fail("the SDDL does not parse", GetLastError());
    }
    const std::unique_ptr<void, LocalMemory> owned{descriptor};
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    for (int index = 2; index < argc; ++index) {
        const DWORD error = SetNamedSecurityInfoW(
            argv[index], SE_FILE_OBJECT,
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner,
            nullptr, dacl, nullptr);
        if (error != ERROR_SUCCESS) return fail("the folder's owner and access list could not be set", error);
    }
    const std::wstring wanted = sddl_of(descriptor, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    int status = 0;
    for (int index = 2; index < argc; ++index) {
        std::wstring kept = answered(argv[index]);
        // Windows marks a list that it set as taking part in inheritance.
        if (const auto at = kept.find(L"D:PAI("); at != std::wstring::npos) kept.erase(at + 3, 2);
        if (kept != wanted) {
            std::printf("%ls answers %ls\n", argv[index], kept.c_str());
            status = 3;
        }
    }
    return status;
}
