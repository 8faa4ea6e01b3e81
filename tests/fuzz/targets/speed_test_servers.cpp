// The speed test's list of servers, as its server answers it; every ping is answered by the same body.
#include "core/desktop/speed_test.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zephyn::fuzz::AnsweringServer server{zephyn::fuzz::text_of(data, size)};
    zephyn::fuzz::JumpingClock clock;
    zephyn::SpeedTest test{server, clock, "https://speed.example/servers.json"};
    try {
        test.choose_best_server();
    } catch (const zephyn::SpeedTestError&) {
        // No list, or no server on it that answers: what the caller is told.
    }
    return 0;
}
