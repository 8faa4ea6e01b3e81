#include "tests/harness/demo_user.h"

#include "config/settings.h"
#include "support/files.h"
#include "support/json.h"

namespace zephyn {

std::string demo_access_token(sandbox::World& world) {
    HttpRequest request;
    request.method = "POST";
    request.url = "http://backend.test/auth/v1/token?grant_type=password";
    request.headers = {{"apikey", std::string{SUPABASE_PUBLISHABLE_KEY}}, {"Content-Type", "application/json"}};
    request.body =
        Json{{"email", sandbox::AuthService::DEMO_EMAIL}, {"password", sandbox::AuthService::DEMO_PASSWORD}}.dump();
    const HttpResponse response = world.internet.send(request);
    return parse_json(response.body).value()["access_token"].get<std::string>();
}

std::string program_file(const fs::path& disk, const std::string& relative) {
    const fs::path file = disk / "Programs" / to_path(relative);
    create_folders(file.parent_path());
    write_file(file, "MZ");
    return path_text(file);
}

}  // namespace zephyn
