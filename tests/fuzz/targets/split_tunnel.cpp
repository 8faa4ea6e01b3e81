// The split tunnel's firewall work, with the input as what PowerShell prints for every run: the adapters found, the
// rules listed under the prefix, and the marked errors of its wrapper.
#include "core/split/split_tunnel_manager.h"
#include "support/files.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    static const std::filesystem::path games = [] {
        std::filesystem::path folder = fuzz::own_folder() / "Games";
        create_folders(folder / "bin");
        replace_file(folder / "game.exe", "MZ");
        replace_file(folder / "bin" / "launcher.exe", "MZ");
        return folder;
    }();
    fuzz::AnsweringRunner runner{fuzz::text_of(data, size)};
    fuzz::JumpingClock clock;
    const std::filesystem::path state = fuzz::own_folder() / "Data";
    std::filesystem::remove_all(state);
    SplitTunnelManager split{runner, clock, state, [] { return true; }};
    split.discover_wireguard_adapters();
    split.add_folder_rule("Games", path_text(games));
    split.remove_folder_rule("Games");
    split.cleanup_all_rules();
    return 0;
}
