#include "platform/single_instance.h"

#include <QByteArray>
#include <QtGlobal>

#include <gmock/gmock.h>

#include "support/encoding.h"
#include "support/files.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

TEST(SingleInstance, OnlyTheFirstClaimOfANameHoldsIt) {
    // Where the claim is a lock file, it goes to a runtime folder of the test's own.
    const TempFolder runtime;
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(path_text(runtime.path)));
    const std::string name = "ZephynTest_" + to_hex(random_bytes(6));

    EXPECT_TRUE(platform::claim_single_instance(name));
    EXPECT_FALSE(platform::claim_single_instance(name));
    EXPECT_FALSE(platform::claim_single_instance(name));
    EXPECT_TRUE(platform::claim_single_instance(name + "_other"));
    qputenv("XDG_RUNTIME_DIR", previous);
}

}  // namespace
}  // namespace zephyn
