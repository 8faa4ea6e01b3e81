// The WireGuard configuration text as the backend's slot hands it, made into what connect installs.
#include "core/tunnel/config_text.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    for (const TunnelMode mode : {TunnelMode::full, TunnelMode::split}) {
        WireGuardConfig config{.region = "DE", .raw_text = fuzz::text_of(data, size)};
        config.mode = mode;
        try {
            wireguard::prepare_config_text(config);
        } catch (const WireGuardError&) {
            // A text that cannot be installed: the connect fails, as it should.
        }
    }
    return 0;
}
