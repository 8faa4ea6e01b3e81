#include "sandbox/machine/proxifyre_tool.h"

#include "support/files.h"
#include "support/json.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn::sandbox {

ProxiFyreTool::ProxiFyreTool(Machine& machine, Clock& clock) : _clock{clock} {
    machine.install("proxifyre", [this](Process& process) { return _run(process); });
}

std::vector<ProxiFyreTool::Redirect> ProxiFyreTool::redirects() const {
    return _running.with([](const auto& running) {
        std::vector<Redirect> all;
        for (const auto& [pid, redirects] : running) all.insert(all.end(), redirects.begin(), redirects.end());
        return all;
    });
}

std::optional<std::string> ProxiFyreTool::endpoint_for(std::string_view program_path) const {
    const std::string path = to_lower(program_path);
    const std::string name = to_lower(windows_path::file_name(program_path));
    for (const Redirect& redirect : redirects()) {
        const std::string entry = to_lower(redirect.app);
        const bool by_path = entry.find_first_of("/\\") != std::string::npos;
        if (!entry.empty() && contains(by_path ? path : name, entry)) return redirect.endpoint;
    }
    return std::nullopt;
}

int ProxiFyreTool::_run(Process& process) {
    const std::filesystem::path config_path = process.working_dir / "app-config.json";
    const std::optional<Json> config = file_exists(config_path) ? parse_json(read_file(config_path)) : std::nullopt;
    if (!config || !config->is_object()) {
        process.print_error("Failed to read app-config.json\n");
        return 1;
    }
    std::vector<Redirect> redirects;
    const Json& proxies = member(*config, "proxies");
    for (const Json& proxy : proxies.is_array() ? proxies : Json::array()) {
        const std::string endpoint = text_of(member(proxy, "socks5ProxyEndpoint")).value_or("");
        const Json& apps = member(proxy, "appNames");
        for (const Json& app : apps.is_array() ? apps : Json::array()) {
            if (const auto name = text_of(app)) redirects.push_back({*name, endpoint});
        }
    }
    _running.with([&](auto& running) { running[process.pid] = std::move(redirects); });
    const ScopeGuard gone{[&] {
        _running.with([&](auto& running) { running.erase(process.pid); });
        _changed();
    }};
    _changed();
    _clock.sleep(FOREVER, process.killed());
    return 0;
}

void ProxiFyreTool::set_observer(std::function<void(const std::vector<Redirect>&)> observer) {
    _observer.set(std::move(observer));
}

void ProxiFyreTool::_changed() const {
    const auto observer = _observer.get();
    if (observer) observer(redirects());
}

}  // namespace zephyn::sandbox
