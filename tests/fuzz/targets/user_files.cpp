// The files of the user's folder, each holding the input, as their readers find them at start-up: the remembered
// credentials, the split tunnel's record of its folder rules, and a "session.dat" that this program did not write.
#include "auth/auth_manager.h"
#include "auth/credentials_store.h"
#include "config/folders.h"
#include "config/settings.h"
#include "core/split/split_tunnel_manager.h"
#include "support/files.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    const std::string input = fuzz::text_of(data, size);
    const std::filesystem::path local_app_data = fuzz::own_folder() / "LocalAppData";
    static const Folders folders =
        Folders::create(fuzz::own_folder(), local_app_data, fuzz::own_folder() / "ProgramData");
    fuzz::AnsweringRunner runner{""};
    fuzz::AnsweringServer server{R"({"error":"unavailable"})"};
    fuzz::JumpingClock clock;

    replace_file(credentials_store::store_path(folders), input);
    credentials_store::has_stored(folders);
    credentials_store::stored_email(folders);
    credentials_store::load(folders);

    replace_file(folders.DATA_DIR / "split_tunnel_state.json", input);
    SplitTunnelManager split{runner, clock, folders.DATA_DIR, [] { return true; }};
    for (const FolderRuleEntry& entry : split.list_active_rules()) split.remove_folder_rule(entry.name);

    const std::filesystem::path session_folder = local_app_data / to_path(APP_ID);
    create_folders(session_folder);
    replace_file(session_folder / "session.dat", input);
    const AuthManager auth{server,
                           clock,
                           runner,
                           {.url = "https://auth.zephyn.example",
                            .publishable_key = "sb_publishable_fuzz",
                            .local_app_data = local_app_data,
                            .auth_enabled = true}};
    return 0;
}
