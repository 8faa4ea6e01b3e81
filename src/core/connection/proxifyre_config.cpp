#include "core/connection/proxifyre_config.h"

#include "support/files.h"
#include "support/json.h"
#include "support/log.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.app_controller"};

}  // namespace

void write_proxifyre_config(const std::filesystem::path& workdir, const std::vector<std::string>& split_apps,
                            const ServerEntry& server) {
    Json rule = Json::object();
    rule["appNames"] = Json::array();
    for (const std::string& app : split_apps) rule["appNames"].push_back(app);
    rule["socks5ProxyEndpoint"] = server.socks5_endpoint();
    rule["supportedProtocols"] = Json::array({"TCP", "UDP"});

    Json config = Json::object();
    config["logLevel"] = "Info";
    config["proxies"] = Json::array({rule});

    // ProxiFyre may start at any moment and must never read half a file.
    replace_file(workdir / "app-config.json", write_json(config, JsonForm::indented));
    logger.info("Wrote ProxiFyre config: {} apps -> {}", split_apps.size(), server.socks5_endpoint());
}

}  // namespace zephyn
