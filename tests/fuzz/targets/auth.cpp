// The signed-in session: "session.dat" in the user's folder, which holds the input as the program would have
// written it (encrypted with the folder's key), through the restore at start-up, and the auth service's answers,
// each of which is the input too.
#include "auth/auth_manager.h"
#include "auth/fernet.h"
#include "config/settings.h"
#include "support/files.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    const std::string input = fuzz::text_of(data, size);
    fuzz::AnsweringServer server{input};
    fuzz::AnsweringRunner runner{""};
    fuzz::JumpingClock clock;
    const std::filesystem::path local_app_data = fuzz::own_folder() / "LocalAppData";
    const std::filesystem::path folder = local_app_data / to_path(APP_ID);
    create_folders(folder);
    static const std::string key = Fernet::generate_key();
    replace_file(folder / ".key", key);
    replace_file(folder / "session.dat", Fernet::from_key(key)->encrypt(input, clock.wall()));

    AuthManager auth{server,
                     clock,
                     runner,
                     {.url = "https://auth.zephyn.example",
                      .publishable_key = "sb_publishable_fuzz",
                      .local_app_data = local_app_data,
                      .auth_enabled = true}};
    auth.access_token();
    auth.get_user_name();
    auth.refresh_jwt();
    auth.sign_in("ana@zephyn.example", "correct horse battery staple");
    auth.sign_up("ana@zephyn.example", "correct horse battery staple", "Ana");
    auth.sign_out();
    return 0;
}
