#include "platform/process_table.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include "platform/environment.h"
#include "support/files.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

TEST(ProcessTable, TheSystemRecordsThisProcessByItsFullPathAndSession) {
    const std::string own_path = path_text(platform::executable_path());
    const std::string name = to_upper(windows_path::file_name(own_path));
    const auto listed = platform::processes_of_image(name);
    ASSERT_TRUE(listed) << "the list of " << name;
    const auto own = std::ranges::find(*listed, QCoreApplication::applicationPid(), &platform::RunningProcess::pid);
    ASSERT_NE(own, listed->end()) << name << " is not listed under its own name in upper case";
    EXPECT_EQ(own->session, platform::current_session());
    EXPECT_TRUE(equal_ignoring_case(windows_path::normalize(own->image_path), windows_path::normalize(own_path)))
        << own->image_path << " against " << own_path;

    const auto none = platform::processes_of_image("ZephynNoSuchProgram.exe");
    ASSERT_TRUE(none);
    EXPECT_THAT(*none, testing::IsEmpty());
}

}  // namespace
}  // namespace zephyn
