#include "sandbox/backend/manifest_service.h"

#include "config/settings.h"
#include "support/json.h"

namespace zephyn::sandbox {

ManifestService::ManifestService(Internet& internet) {
    const std::string version{APP_VERSION};
    publish(write_json(Json{{"latest", version},
                            {"min_supported", version},
                            {"critical", false},
                            {"url", std::string{ZEPHYN_SITE_BASE} + "/download"},
                            {"changelog", ""},
                            {"notes_en", ""}}));
    internet.serve(url_path(std::string{SUPABASE_URL}) + "/storage/v1/object/public/downloads/version.json",
                   [this](const HttpRequest&, const std::stop_token&) {
                       return HttpResponse{200, _body.get()};
                   });
}

void ManifestService::publish(std::string body) {
    _body.with([&](std::string& stored) { stored = std::move(body); });
}

}  // namespace zephyn::sandbox
