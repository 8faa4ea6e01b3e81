// Where the programs that we start are found, and the environment they get. Windows' own calls (GetSystemDirectoryW,
// CreateEnvironmentBlock) are tested where there is a system folder; the development build's stand-in has none and
// finds the sandbox's tools on PATH.
#include "platform/programs.h"

#include <gmock/gmock.h>

#include "platform/environment.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text.h"
#include "support/windows_path.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::IsEmpty;

/// Sets an environment variable of this process for the object's life.
class Variable {
public:
    Variable(const char* name, const std::string& value) : _name{name}, _old{platform::path_variable(name)} {
        platform::set_path_variable(name, to_path(value));
    }
    ~Variable() { platform::set_path_variable(_name, _old.value_or(fs::path{})); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* _name;
    const std::optional<fs::path> _old;
};

class Programs : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(to_path(platform::system_folder()))) {
            GTEST_SKIP()
                << "The development build has no system folder: its stand-in finds the sandbox's tools on PATH";
        }
    }

    const std::string system = platform::system_folder();
};

bool under(std::string_view path, std::string_view folder) {
    const std::string lower = to_lower(windows_path::normalize(path));
    const std::string prefix = to_lower(windows_path::normalize(folder));
    return lower == prefix || lower.starts_with(prefix + "\\");
}

// A program of the user's can write the current folder and the folders of the user's PATH, never the system folder.
TEST_F(Programs, ABareNameIsFoundInTheSystemFolderAloneNeverTheCurrentFolderOrPath) {
    EXPECT_EQ(to_lower(path_text(platform::find_program("cmd").value_or(fs::path{}))),
              to_lower(windows_path::join(system, "cmd.exe")));
    EXPECT_EQ(platform::find_program("cmd.exe"), platform::find_program("cmd"));

    const TempFolder planted;
    write_file(planted.path / "zephyn-planted.exe", "MZ");
    write_file(planted.path / "cmd.exe", "MZ");
    const fs::path before = fs::current_path();
    fs::current_path(planted.path);
    {
        const Variable path{"PATH",
                            path_text(planted.path) + ";" + path_text(platform::path_variable("PATH").value_or(""))};
        EXPECT_EQ(platform::find_program("zephyn-planted"), std::nullopt);
        EXPECT_EQ(platform::find_program("zephyn-planted.exe"), std::nullopt);
        EXPECT_EQ(to_lower(path_text(platform::find_program("cmd").value_or(fs::path{}))),
                  to_lower(windows_path::join(system, "cmd.exe")));
    }
    fs::current_path(before);
    // A path is what it names.
    EXPECT_EQ(platform::find_program(path_text(planted.path / "zephyn-planted.exe")),
              planted.path / "zephyn-planted.exe");
}

TEST_F(Programs, ChildrenGetTheSystemsVariablesAndNoneOfTheUsers) {
    const TempFolder temp;
    const TempFolder user;
    const std::string mine = path_text(user.path);
    const Variable home{"HOME", mine};
    const Variable curl_home{"CURL_HOME", mine};
    const Variable modules{"PSModulePath", mine};
    const Variable path{"PATH", mine + ";" + path_text(platform::path_variable("PATH").value_or(""))};

    std::map<std::string, std::string> found;
    for (const auto& [name, value] : platform::child_environment(temp.path)) {
        EXPECT_TRUE(found.emplace(to_lower(name), value).second) << "twice: " << name;
        EXPECT_FALSE(contains(value, mine)) << name << "=" << value;
    }
    for (const char* gone : {"home", "curl_home", "userprofile", "appdata", "localappdata"}) {
        EXPECT_FALSE(found.contains(gone)) << gone;
    }
    const std::string windows = windows_path::normalize(system + "\\..");
    EXPECT_EQ(to_lower(found["systemroot"]), to_lower(windows));
    EXPECT_EQ(to_lower(found["comspec"]), to_lower(windows_path::join(system, "cmd.exe")));
    for (const std::string& folder : split(found["path"], ";")) {
        EXPECT_TRUE(under(folder, windows)) << folder;
    }
    EXPECT_EQ(found["psmodulepath"], platform::powershell_module_path());
    for (const std::string& folder : split(found["psmodulepath"], ";")) {
        EXPECT_TRUE(under(folder, system) || under(folder, platform::program_files_folder())) << folder;
    }
    EXPECT_EQ(found["temp"], path_text(temp.path));
    EXPECT_EQ(found["tmp"], path_text(temp.path));
    EXPECT_FALSE(found["programfiles"].empty());
    EXPECT_FALSE(found["programdata"].empty());

    // And a child started by the real runner has that environment, not ours.
    const ProcessResult set =
        make_process_runner(temp.path)->run({platform::system_program("cmd.exe"), "/d", "/c", "set"}, 30s);
    ASSERT_TRUE(set.succeeded()) << set.failure << set.err;
    std::vector<std::string> users;
    bool temp_seen = false;
    for (const std::string& line : split_lines(console_text(set.out))) {
        if (contains(line, mine)) users.push_back(line);
        temp_seen = temp_seen || to_lower(line) == to_lower("TEMP=" + path_text(temp.path));
    }
    EXPECT_THAT(users, IsEmpty());
    EXPECT_TRUE(temp_seen) << console_text(set.out);
}

}  // namespace
}  // namespace zephyn
