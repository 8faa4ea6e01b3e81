// The geo-IP service's answer, as curl prints it, asked directly and through the tunnel's SOCKS5 server.
#include "core/desktop/geoip.h"

#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zephyn::fuzz::AnsweringRunner runner{zephyn::fuzz::text_of(data, size)};
    zephyn::lookup_ip(runner);
    zephyn::lookup_ip(runner, "127.0.0.1:1080");
    return 0;
}
