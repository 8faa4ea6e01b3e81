#include "core/tunnel/wireguard_manager.h"

#include <fmt/format.h>

#include "config/processes.h"
#include "core/tunnel/config_text.h"
#include "core/tunnel/endpoint.h"
#include "core/tunnel/secret_file.h"
#include "core/tunnel/tunnel_names.h"
#include "core/tunnel/wg_output.h"
#include "support/cancel.h"
#include "support/files.h"
#include "support/machine_folder.h"
#include "support/scope_guard.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr auto DUMP_TIMEOUT = 5s;

/// Whether a file of the folder is one of our configurations, or its draft.
bool is_our_config_file(const std::string& file_name, std::string_view prefix) {
    // Windows matches file names without regard to case.
    const std::string name = to_lower(file_name);
    return name.starts_with(to_lower(prefix)) && (name.ends_with(".conf") || name.ends_with(".conf.tmp"));
}

}  // namespace

WireGuardManager::WireGuardManager(ProcessRunner& runner, Clock& clock, const Folders& folders, WireGuardTools tools)
    : _runner{runner},
      _clock{clock},
      _tools{locate_wireguard_tools(std::move(tools))},
      _configs_dir{folders.MACHINE_DIR},
      _user_temp_dir{folders.TEMP_DIR},
      _services{runner, clock, _tools} {}

std::string WireGuardManager::connect(const WireGuardConfig& config, std::stop_token stop) {
    require_binaries(_tools);
    if (const std::optional<std::string> active = current_interface()) {
        tunnel_log.info("Switching tunnels: '{}' -> '{}'", *active, config.region);
        disconnect(stop);
    }
    std::string name = interface_name_for(config.region);
    const fs::path config_path = _configs_dir / to_path(name + ".conf");
    std::string text;
    try {
        text = wireguard::prepare_config_text(config);
    } catch (const WireGuardError& error) {
        tunnel_log.error("Refused the configuration of tunnel '{}': {}", name, error.what());
        throw;
    }
    _clear_conflicts(text, config_path, stop);

    // The service, as Local System, reads the file after our write, and takes the tunnel's name from the file's name:
    // no one but the administrators may be able to change the folder in between.
    secure_machine_folder(_configs_dir);
    // The file holds the private key, so it lives only until the tunnel is up.
    const SecretFile config_file{config_path, text};
    // The install may have made a service even when it failed; left running, it would carry traffic unseen.
    ScopeGuard remove_service{[&] {
        tunnel_log.attempt("Could not remove the tunnel service of a failed connect",
                           [&] { _services.uninstall_service(name); });
    }};
    _install(name, config_file.path(), stop);
    _await_handshake(name, stop);
    remove_service.dismiss();

    config_file.remove();
    _active.set({.interface = name, .started_at = _clock.wall()});
    tunnel_log.info("Tunnel '{}' is UP (its configuration file removed)", name);
    return name;
}

void WireGuardManager::_clear_conflicts(const std::string& config_text, const fs::path& config_path,
                                        const std::stop_token& stop) {
    std::optional<std::string> conflict = _find_conflicting_tunnel(config_text, stop);
    if (conflict && is_our_tunnel(*conflict)) {
        tunnel_log.info("Pre-flight saw our own tunnel '{}' still up (stale teardown); force-removing before install",
                        *conflict);
        _services.uninstall_service(*conflict, stop);
        conflict = _find_conflicting_tunnel(config_text, stop);
        if (conflict && is_our_tunnel(*conflict)) {
            _services.wait_for_service_gone(*conflict, SERVICE_GONE_TIMEOUT_S, stop);
            conflict = _find_conflicting_tunnel(config_text, stop);
        }
    }
    // One of ours that still lingers does not stop the install.
    if (conflict && !is_our_tunnel(*conflict)) {
        remove_secret_file(config_path);
        throw TunnelInstallFailed{fmt::format(
            "Conflict: tunnel '{0}' is already running with the same private key or endpoint. Stop it from the "
            "WireGuard GUI (or `wireguard.exe /uninstalltunnelservice {0}`) and try again.",
            *conflict)};
    }
}

std::optional<std::string> WireGuardManager::_find_conflicting_tunnel(const std::string& config_text,
                                                                      const std::stop_token& stop) const {
    const std::string private_key = wireguard::extract_field(config_text, "PrivateKey").value_or("");
    // wg prints the address that the service resolved, so a name or another form of the address is compared as that.
    const std::optional<std::string> written = wireguard::extract_field(config_text, "Endpoint");
    const std::vector<std::string> endpoints =
        written ? wireguard::resolved_endpoints(*written) : std::vector<std::string>{};
    throw_if_stopped(stop);
    if (private_key.empty() && endpoints.empty()) return std::nullopt;
    try {
        const CommandOutput result = run_command(_runner, {_tools.wg_exe, "show", "all", "dump"}, DUMP_TIMEOUT, stop);
        if (result.exit_code != 0 || result.out.empty()) return std::nullopt;
        return wireguard::find_conflict(result.out, private_key, endpoints);
    } catch (const SpawnError& error) {
        if (!is_missing(error)) throw;
        return std::nullopt;
    }
}

void WireGuardManager::_install(const std::string& interface, const fs::path& config_path,
                                const std::stop_token& stop) const {
    tunnel_log.info("Installing tunnel service '{}' from {}", interface, path_text(config_path));
    const CommandOutput result = run_command(
        _runner, {_tools.wireguard_exe, "/installtunnelservice", path_text(config_path)}, INSTALL_TIMEOUT_S, stop);
    if (result.exit_code != 0) {
        tunnel_log.error("installtunnelservice failed (rc={}): stdout={} stderr={}", result.exit_code,
                         quoted_literal(result.out), quoted_literal(result.err));
        const std::string said = !result.err.empty() ? result.err : !result.out.empty() ? result.out : "no output";
        throw TunnelInstallFailed{fmt::format("wireguard.exe returned {}: {}", result.exit_code, said)};
    }
    if (!_services.service_exists(interface, stop)) {
        tunnel_log.error(
            "wireguard.exe returned 0 but service {} does not exist. Likely cause: another tunnel is using the same "
            "keys.",
            service_name(interface));
        throw TunnelInstallFailed{
            "wireguard.exe accepted the request but the service was not created. Check the WireGuard GUI for a "
            "conflicting tunnel."};
    }
}

void WireGuardManager::_await_handshake(const std::string& interface, const std::stop_token& stop) const {
    if (_wait_for_handshake(interface, TUNNEL_UP_TIMEOUT_S, stop)) return;
    const auto seconds = TUNNEL_UP_TIMEOUT_S.count();
    tunnel_log.error("Tunnel '{}' installed but did not handshake within {}s", interface, seconds);
    throw TunnelDidNotComeUp{
        fmt::format("No handshake within {}s \u2014 server may be unreachable or keys may be wrong", seconds)};
}

bool WireGuardManager::disconnect(std::stop_token stop) {
    // Idle first, so that a removal that fails still leaves the manager idle.
    const Active old = _active.set({});
    if (!old.interface) return false;
    tunnel_log.info("Disconnecting tunnel '{}'", *old.interface);
    _services.uninstall_service(*old.interface, stop);
    return true;
}

std::optional<std::string> WireGuardManager::current_interface() const {
    return _active.with([](const Active& active) { return active.interface; });
}

std::vector<std::string> WireGuardManager::list_our_tunnels(const std::stop_token& stop) const {
    return _services.list_our_tunnels(stop);
}

int WireGuardManager::cleanup_orphans(std::stop_token stop) {
    // They hold private keys, and a crash can leave them behind without a tunnel.
    const ScopeGuard sweep{[this] { _sweep_config_files(); }};
    const std::vector<std::string> orphans = _services.list_our_tunnels(stop);
    if (!orphans.empty()) {
        tunnel_log.warning("Found {} orphan tunnel(s) from previous run: {}", orphans.size(), quoted_list(orphans));
        for (const std::string& name : orphans) _services.uninstall_service(name, stop);
    }
    return static_cast<int>(orphans.size());
}

void WireGuardManager::_sweep_config_files() const {
    std::vector<fs::path> files;
    std::error_code error;
    // Earlier versions wrote them to the user's own folder.
    for (const fs::path& folder : {_configs_dir, _user_temp_dir}) {
        for (const auto& entry : fs::directory_iterator{folder, error}) {
            if (entry.is_regular_file(error)) files.push_back(entry.path());
        }
    }
    std::vector<std::string_view> prefixes{INTERFACE_PREFIX};
    prefixes.insert(prefixes.end(), LEGACY_INTERFACE_PREFIXES.begin(), LEGACY_INTERFACE_PREFIXES.end());
    for (const std::string_view prefix : prefixes) {
        for (const fs::path& file : files) {
            if (is_our_config_file(path_text(file.filename()), prefix)) safe_unlink(file);
        }
    }
}

WireGuardManager& get_wireguard_manager() {
    // Never destroyed: a worker may still use it while the process ends.
    static WireGuardManager* const instance = new WireGuardManager{get_process_runner(), get_clock(), get_folders()};
    return *instance;
}

}  // namespace zephyn
