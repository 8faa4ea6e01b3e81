#include "platform/programs.h"

#include <QProcess>
#include <algorithm>
#include <array>
#include <cwctype>

#include <shlobj.h>
#include <userenv.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {
namespace {

std::string known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    // Without KF_FLAG_DONT_VERIFY the call fails where the folder does not exist, rather than name one.
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::string text = SUCCEEDED(result) ? narrow(path) : std::string{};
    CoTaskMemFree(path);
    return text;
}

std::string windows_folder() {
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetSystemWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size())));
    return narrow(folder);
}

bool same_name(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::towlower(static_cast<unsigned char>(a)) == std::towlower(static_cast<unsigned char>(b));
    });
}

/// The variables that the system block may still carry but that are the user's, or that point a program at files
/// that the user can write: a home folder and the profile's folders, and the places curl and PowerShell read
/// settings from.
constexpr std::array<std::string_view, 13> USERS_OWN{
    "HOME",      "HOMEDRIVE",      "HOMEPATH",      "HOMESHARE",    "USERPROFILE", "APPDATA",        "LOCALAPPDATA",
    "CURL_HOME", "CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "OneDrive",    "XDG_CONFIG_HOME"};

void put(Environment& environment, std::string name, std::string value) {
    std::erase_if(environment, [&](const auto& variable) { return same_name(variable.first, name); });
    if (!value.empty()) environment.emplace_back(std::move(name), std::move(value));
}

}  // namespace

std::string system_folder() {
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size())));
    return narrow(folder);
}

std::string program_files_folder() {
    return known_folder(FOLDERID_ProgramFiles);
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
    std::filesystem::path program = widen(name);
    if (!program.has_parent_path()) program = widen(system_folder()) / program;
    if (!program.has_extension()) program += L".exe";
    std::error_code ignored;
    if (!is_regular_file(program, ignored)) return std::nullopt;
    return program;
}

Environment child_environment(const std::filesystem::path& temp_folder) {
    Environment environment;
    // Without a token the block holds the system's variables only, as administrators set them.
    LPVOID block = nullptr;
    if (CreateEnvironmentBlock(&block, nullptr, FALSE)) {
        for (auto* entry = static_cast<const wchar_t*>(block); *entry; entry += wcslen(entry) + 1) {
            const std::string text = narrow(entry);
            const std::size_t equals = text.find('=', 1);
            if (equals != std::string::npos) environment.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
        DestroyEnvironmentBlock(block);
    }
    for (const std::string_view name : USERS_OWN) put(environment, std::string{name}, {});

    const std::string system = system_folder();
    const std::string windows = windows_folder();
    put(environment, "SystemRoot", windows);
    put(environment, "windir", windows);
    put(environment, "ComSpec", system + "\\cmd.exe");
    put(environment, "PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC");
    // A grandchild found by name looks in the system's folders only.
    put(environment, "PATH", system + ";" + windows + ";" + system + "\\Wbem;" + system + "\\WindowsPowerShell\\v1.0");
    put(environment, "ProgramFiles", program_files_folder());
    put(environment, "ProgramData", known_folder(FOLDERID_ProgramData));
    put(environment, "CommonProgramFiles", known_folder(FOLDERID_ProgramFilesCommon));
    put(environment, "PSModulePath", powershell_module_path());
    const std::string temp = narrow(temp_folder.wstring());
    put(environment, "TEMP", temp);
    put(environment, "TMP", temp);
    // PowerShell keeps what the modules on its path export in a cache, by default in the user's own folder.
    put(environment, "PSModuleAnalysisCachePath", temp + "\\ModuleAnalysisCache");
    return environment;
}

void hide_console(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
}

}  // namespace zephyn::platform
