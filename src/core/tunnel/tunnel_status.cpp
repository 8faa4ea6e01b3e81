// The live-state half of WireGuardManager: status reads, the wait for the first handshake, and ping.
#include <fmt/format.h>

#include "core/tunnel/tunnel_names.h"
#include "core/tunnel/wg_output.h"
#include "core/tunnel/wireguard_manager.h"
#include "platform/programs.h"
#include "support/cancel.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr auto DUMP_TIMEOUT = 5s;
constexpr auto ALLOWED_IPS_TIMEOUT = 3s;
constexpr auto PROBE_TIMEOUT = 2s;

}  // namespace

std::optional<TunnelStatus> WireGuardManager::get_status(const std::string& interface,
                                                         const std::stop_token& stop) const {
    const Active active = _active.get();
    const std::string target = !interface.empty() ? interface : active.interface.value_or("");
    if (target.empty()) return std::nullopt;

    CommandOutput result;
    try {
        result = run_command(_runner, {_tools.wg_exe, "show", target, "dump"}, DUMP_TIMEOUT, stop);
    } catch (const SpawnError& error) {
        if (!is_missing(error)) throw;
        tunnel_log.error("wg.exe not found");
        return std::nullopt;
    }
    if (result.exit_code != 0 || trim(result.out).empty()) return TunnelStatus{.interface_name = target};
    TunnelStatus status = wireguard::parse_wg_dump(target, result.out, _clock.wall());
    if (active.interface == target) status.started_at = active.started_at;
    return status;
}

bool WireGuardManager::_wait_for_handshake(const std::string& interface, Duration timeout,
                                           const std::stop_token& stop) const {
    const Instant deadline = _clock.now() + timeout;
    std::optional<std::string> gateway;
    bool probed = false;
    while (_clock.now() < deadline) {
        const std::optional<TunnelStatus> status = get_status(interface, stop);
        if (status && status->connected && status->last_handshake_age_s) return true;
        // wireguard.exe returns before the service has brought the tunnel up, so its ranges may not be known yet.
        if (!gateway) gateway = _derive_tunnel_gateway(interface, stop);
        if (!probed && gateway) {
            _send_handshake_probe(*gateway, stop);
            probed = true;
        }
        if (!_clock.sleep(TUNNEL_UP_POLL_S, stop)) throw Cancelled{};
    }
    return false;
}

std::optional<std::string> WireGuardManager::_derive_tunnel_gateway(const std::string& interface,
                                                                    const std::stop_token& stop) const {
    try {
        const CommandOutput result =
            run_command(_runner, {_tools.wg_exe, "show", interface, "allowed-ips"}, ALLOWED_IPS_TIMEOUT, stop);
        if (result.exit_code != 0) return std::nullopt;
        return wireguard::tunnel_gateway(result.out);
    } catch (const SpawnError& error) {
        if (!is_missing(error)) throw;
        return std::nullopt;
    }
}

void WireGuardManager::_send_handshake_probe(const std::string& gateway, const std::stop_token& stop) const {
    // Whatever the ping gives, the wait goes on reading the status.
    const ProcessResult result =
        _runner.run({platform::system_program("ping.exe"), "-n", "1", "-w", "1000", gateway}, PROBE_TIMEOUT, stop);
    throw_if_stopped(stop);
    if (result.exited()) tunnel_log.debug("Handshake probe sent to {}", gateway);
}

std::optional<int> WireGuardManager::ping_host(const std::string& host, int timeout_ms,
                                               const std::stop_token& stop) const {
    const Duration timeout = std::chrono::milliseconds{timeout_ms} + 2s;
    const ProcessResult result = _runner.run(
        {platform::system_program("ping.exe"), "-n", "1", "-w", std::to_string(timeout_ms), host}, timeout, stop);
    switch (result.outcome) {
        case ProcessResult::Outcome::exited: return wireguard::ping_average_ms(console_text(result.out));
        case ProcessResult::Outcome::cancelled: throw Cancelled{};
        case ProcessResult::Outcome::failed: throw SpawnError{result};
        case ProcessResult::Outcome::timed_out:
        case ProcessResult::Outcome::not_found: break;
    }
    return std::nullopt;
}

}  // namespace zephyn
