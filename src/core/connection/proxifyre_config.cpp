#include "core/connection/proxifyre_config.h"

#include "support/files.h"
#include "support/json.h"
#include "support/log.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.app_controller"};

}  // namespace

void write_proxifyre_config(const std::filesystem::path& workdir, const std::vector<std::string>& split_apps,
                            const ServerEntry& server) {
    Json rule = Json::object();
    rule["appNames"] = Json::array();
    for (const std::string& app : split_apps) {
        // ProxiFyre takes an entry with a separator as a part of a program's path: without its closing back slash,
        // "C:\Games\Star" would also send "C:\Games\Star Racer 2" through the tunnel.
        const bool folder = !app.empty() && fs::is_directory(to_path(app));
        rule["appNames"].push_back(folder ? windows_path::join(app, "") : app);
    }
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
