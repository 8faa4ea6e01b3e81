// The version manifest, as curl prints it.
#include "core/desktop/version_check.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zephyn::fuzz::AnsweringRunner runner{zephyn::fuzz::text_of(data, size)};
    zephyn::check_for_update(runner, "0.2.11", "pt");
    return 0;
}
