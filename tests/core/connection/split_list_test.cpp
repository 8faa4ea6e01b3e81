#include "core/connection/split_list.h"

#include <gmock/gmock.h>

#include "support/files.h"
#include "support/windows_path.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAreArray;

class SplitList : public testing::Test {
protected:
    /// Creates the files, which are programs by their name only.
    void add(const std::vector<std::string>& files) const {
        for (const std::string& file : files) {
            create_folders(to_path(file).parent_path());
            write_file(to_path(file), "MZ");
        }
    }

    /// The text of a path below the disk, as the user might type it: forward slashes here.
    std::string at(const std::string& relative) const { return path_text(disk.path) + "/" + relative; }
    /// What the resolver gives for it.
    std::string normal(const std::string& relative) const { return windows_path::normalize(at(relative)); }

    LogCapture log;
    TempFolder disk;
};

TEST_F(SplitList, AnEntryWithALineBreakStaysOnItsOneLogLine) {
    // Written into a log that a link made the hosts file, a second line would name a server for everyone.
    SplitListResolver{InstallFolders{}}.resolve_app_paths({"nothing\r\n10.6.6.6 update.example.com\u2028x"});
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_THAT(text, HasSubstr("'nothing\\r\\n10.6.6.6 update.example.com\\u2028x'"));
}

TEST_F(SplitList, AFolderGivesItsPrimaryPrograms) {
    struct Case {
        std::string folder;
        std::vector<std::string> files;
        std::vector<std::string> primary;
    };
    const std::vector<Case> cases{
        {"Star Racer", {"StarRacer.exe", "Updater.exe", "readme.txt"}, {"StarRacer.exe"}},
        {"Star Racer", {"Setup.exe", "Updater.exe"}, {"Setup.exe", "Updater.exe"}},
        // The program's name keeps its blank while the folder's loses it.
        {"Star Racer", {"Star Racer.exe", "Updater.exe"}, {"Star Racer.exe", "Updater.exe"}},
        {"Star Racer", {"bin/a.exe", "lib/x64/b.EXE", "notes.txt"}, {"bin/a.exe", "lib/x64/b.EXE"}},
        // Either name may hold the other.
        {"Tool", {"tool64.exe", "TOOL.EXE", "uninstall.exe", "sub/tool.exe"}, {"tool64.exe", "TOOL.EXE"}},
        {"Launcher Pro Tools", {"Pro.exe", "helper.exe"}, {"Pro.exe"}},
        {"Browser",
         {"Browser.exe", "app/1.2/MSEdge.exe", "app/firefox.exe", "app/helper.exe"},
         {"app/1.2/MSEdge.exe", "app/firefox.exe"}},
        {"Docs", {"readme.txt"}, {}},
        {"Nothing", {}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string folder = std::to_string(i) + "/" + c.folder;
        create_folders(to_path(at(folder)));
        std::vector<std::string> files, primary;
        for (const std::string& file : c.files) files.push_back(at(std::string{folder}.append("/").append(file)));
        for (const std::string& file : c.primary)
            primary.push_back(normal(std::string{folder}.append("/").append(file)));
        add(files);
        // Redundant parts of the folder's text do not hide its top level.
        for (const std::string& given : {at(folder), at(folder) + "/./", windows_path::normalize(at(folder))}) {
            EXPECT_THAT(SplitListResolver::primary_exes_in_folder(given), UnorderedElementsAreArray(primary)) << given;
        }
    }
    EXPECT_THAT(SplitListResolver::primary_exes_in_folder(at("missing")), IsEmpty());
}

TEST_F(SplitList, EntriesResolveToSortedUniquePrograms) {
    add({at("Apps/Tool/tool.exe"), at("Apps/Tool/helper.exe"), at("Edge Second/msedge.exe"),
         at("Edge Second/1.0/elevation_service.exe"), at("Fox/firefox.exe")});
    create_folders(to_path(at("Apps/Empty")));
    const SplitListResolver resolver{{{"msedge", {at("Edge First"), at("Edge Second")}}, {"firefox", {at("Fox")}}}};

    const std::vector<std::string> entries{
        "",
        at("Apps/Tool/tool.exe"),
        at("Apps/Tool"),
        at("Apps/Empty"),
        "msedge",
        "MSEdge.exe",
        "opera",
        // A program that is gone is taken for a name, which has no install folders.
        at("gone/msedge.exe"),
    };
    EXPECT_THAT(resolver.resolve_app_paths(entries),
                ElementsAre(normal("Apps/Tool/tool.exe"), normal("Edge Second/1.0/elevation_service.exe"),
                            normal("Edge Second/msedge.exe")));

    const std::string text = log.text();
    for (const std::string& line : std::vector<std::string>{
             "Resolved folder '" + at("Apps/Tool") + "' -> 1 primary exe(s)",
             "Resolved folder '" + at("Apps/Empty") + "' -> 0 primary exe(s)",
             "Resolved name 'msedge' -> 2 exe(s)",
             "Resolved name 'MSEdge.exe' -> 2 exe(s)",
             "Could not resolve app entry 'opera' to a path",
             "Could not resolve app entry '" + at("gone/msedge.exe") + "' to a path",
         }) {
        EXPECT_THAT(text, HasSubstr(line));
    }
    EXPECT_THAT(text, Not(HasSubstr("''")));
}

TEST_F(SplitList, PathsThatDifferInCaseStayTwoAndSortByCodePoint) {
    add({at("Case/b.exe"), at("Case/B.exe"), at("Case/a.exe")});
    const SplitListResolver resolver{InstallFolders{}};
    EXPECT_THAT(resolver.resolve_app_paths({at("Case/b.exe"), at("Case/B.exe"), at("Case/a.exe"), at("Case//b.exe")}),
                ElementsAre(normal("Case/B.exe"), normal("Case/a.exe"), normal("Case/b.exe")));

    EXPECT_THAT(resolver.resolve_app_paths({}), IsEmpty());
    EXPECT_THAT(resolver.resolve_app_paths({"", ""}), IsEmpty());
    EXPECT_THAT(resolver.resolve_app_paths({"msedge"}), IsEmpty());
    EXPECT_THAT(log.text(), HasSubstr("Could not resolve app entry 'msedge' to a path"));
}

TEST_F(SplitList, ANameTakesEveryProgramOfItsFoldersInTheirOrder) {
    add({at("One/firefox.exe"), at("One/updater/updater.exe"), at("Two/firefox.exe")});
    const SplitListResolver resolver{{{"firefox", {at("One"), at("Missing"), at("Two")}}}};
    for (const char* name : {"firefox", "Firefox.EXE", "firefox.exe.exe"}) {
        EXPECT_THAT(
            resolver.resolve_app_name(name),
            ElementsAre(normal("One/firefox.exe"), normal("One/updater/updater.exe"), normal("Two/firefox.exe")))
            << name;
    }
    EXPECT_THAT(resolver.resolve_app_name("chrome"), IsEmpty());

    // The real table, as the installers lay the browsers out.
    const InstallFolders& folders = browser_install_folders();
    EXPECT_EQ(folders.at("msedge").front(), R"(C:\Program Files (x86)\Microsoft\Edge\Application)");
    EXPECT_EQ(folders.at("chrome").front(), R"(C:\Program Files\Google\Chrome\Application)");
    EXPECT_EQ(folders.at("firefox").back(), R"(C:\Program Files (x86)\Mozilla Firefox)");
}

}  // namespace
}  // namespace zephyn
