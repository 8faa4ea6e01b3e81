#include "core/tunnel/tunnel_services.h"

#include <algorithm>

#include "core/tunnel/tunnel_names.h"
#include "core/tunnel/tunnel_types.h"
#include "platform/programs.h"
#include "support/cancel.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr auto QUERY_TIMEOUT = 5s;

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

bool TunnelServices::service_exists(const std::string& interface, const std::stop_token& stop) const {
    const std::string service = service_name(interface);
    try {
        return run_command(_runner, {platform::system_program("sc.exe"), "query", service}, QUERY_TIMEOUT, stop)
                   .exit_code == 0;
    } catch (const SpawnError&) {
        tunnel_log.exception("sc.exe query failed for {}", service);
    }
    // Every tunnel that runs, ours among them.
    return listed(all_wireguard_interfaces(stop), interface);
}

void TunnelServices::uninstall_service(const std::string& interface, const std::stop_token& stop) const {
    try {
        const CommandOutput result = run_command(_runner, {_tools.wireguard_exe, "/uninstalltunnelservice", interface},
                                                 UNINSTALL_TIMEOUT_S, stop);
        if (result.exit_code != 0) {
            tunnel_log.debug("uninstalltunnelservice '{}' rc={}: {}", interface, result.exit_code, result.err);
        }
    } catch (const SpawnError& error) {
        if (!is_missing(error)) throw;
        tunnel_log.error("wireguard.exe missing during uninstall");
        return;
    }
    if (!wait_for_service_gone(interface, SERVICE_GONE_TIMEOUT_S, stop)) {
        tunnel_log.warning("Service {} still present {:.1f}s after uninstall request; proceeding anyway",
                           service_name(interface), in_seconds(SERVICE_GONE_TIMEOUT_S));
    }
}

bool TunnelServices::wait_for_service_gone(const std::string& interface, Duration timeout,
                                           const std::stop_token& stop) const {
    const Instant deadline = _clock.now() + timeout;
    while (_clock.now() < deadline) {
        if (!service_exists(interface, stop)) return true;
        if (!_clock.sleep(SERVICE_GONE_POLL_S, stop)) throw Cancelled{};
    }
    return !service_exists(interface, stop);
}

std::vector<std::string> TunnelServices::all_wireguard_interfaces(const std::stop_token& stop) const {
    return _running_interfaces(stop);
}

std::vector<std::string> TunnelServices::list_our_tunnels(const std::stop_token& stop) const {
    std::vector<std::string> names = _running_interfaces(stop);
    std::erase_if(names, [](const std::string& name) { return !is_our_tunnel(name); });
    return names;
}

std::vector<std::string> TunnelServices::_running_interfaces(const std::stop_token& stop) const {
    try {
        const CommandOutput result = run_command(_runner, {_tools.wg_exe, "show", "interfaces"}, QUERY_TIMEOUT, stop);
        if (result.exit_code != 0) return {};
        return split_words(result.out);
    } catch (const SpawnError& error) {
        if (!is_missing(error)) throw;
        return {};
    }
}

}  // namespace zephyn
