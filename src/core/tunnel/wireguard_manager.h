// The program's WireGuard tunnel: brought up from a configuration as a WireGuard for Windows tunnel service, watched,
// taken down, and cleaned up after an earlier run. It takes no lock: its callers run one connect, disconnect or
// clean-up at a time, on any thread but the UI thread. The queries may run on any thread beside them.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "config/folders.h"
#include "core/tunnel/tunnel_services.h"
#include "core/tunnel/tunnel_types.h"
#include "core/tunnel/wireguard_tools.h"
#include "support/guarded.h"

namespace zephyn {

class WireGuardManager {
public:
    /// The configuration files go to the folders' MACHINE_DIR, which is checked before each write. Tools not given
    /// are looked for where WireGuard installs them; that they exist is checked by `connect`.
    WireGuardManager(ProcessRunner& runner, Clock& clock, const Folders& folders, WireGuardTools tools = {});

    /// Brings the tunnel up in the configuration's mode, after taking down the one that runs, and returns its name.
    /// Throws a WireGuardError, FileError, SpawnError and, on `stop`, Cancelled; then no tunnel runs that it
    /// made, and no file holds the key.
    std::string connect(const WireGuardConfig& config, std::stop_token stop = {});

    /// Takes our tunnel down; false when there was none. The manager is idle afterwards even if that fails.
    bool disconnect(std::stop_token stop = {});

    bool is_connected() const { return current_interface().has_value(); }
    std::optional<std::string> current_interface() const;

    /// Our tunnel's live state, or a given tunnel's; none without a tunnel or wg.exe. Never waits for an operation.
    std::optional<TunnelStatus> get_status(const std::string& interface = {}, const std::stop_token& stop = {}) const;

    std::vector<std::string> list_our_tunnels(const std::stop_token& stop = {}) const;

    /// Removes every running tunnel of ours, and deletes our configuration files, running tunnel or not. Returns how
    /// many tunnels ran. Only while the manager holds no tunnel.
    int cleanup_orphans(std::stop_token stop = {});

    /// One ping's round trip in milliseconds; none without an answer.
    std::optional<int> ping_host(const std::string& host, int timeout_ms = 1000,
                                 const std::stop_token& stop = {}) const;

    const std::filesystem::path& configs_dir() const { return _configs_dir; }
    const WireGuardTools& tools() const { return _tools; }

private:
    struct Active {
        std::optional<std::string> interface;
        std::optional<WallTime> started_at;
    };

    /// Removes a leftover tunnel of ours that has the same key or server; throws TunnelInstallFailed for another's.
    void _clear_conflicts(const std::string& config_text, const std::filesystem::path& config_path,
                          const std::stop_token& stop);
    std::optional<std::string> _find_conflicting_tunnel(const std::string& config_text,
                                                        const std::stop_token& stop) const;
    /// Throws TunnelInstallFailed.
    void _install(const std::string& interface, const std::filesystem::path& config_path,
                  const std::stop_token& stop) const;
    /// Throws TunnelDidNotComeUp.
    void _await_handshake(const std::string& interface, const std::stop_token& stop) const;
    bool _wait_for_handshake(const std::string& interface, Duration timeout, const std::stop_token& stop) const;
    std::optional<std::string> _derive_tunnel_gateway(const std::string& interface, const std::stop_token& stop) const;
    /// Traffic for the peer makes WireGuard start its handshake at once.
    void _send_handshake_probe(const std::string& gateway, const std::stop_token& stop) const;
    void _sweep_config_files() const;

    ProcessRunner& _runner;
    Clock& _clock;
    const WireGuardTools _tools;
    const std::filesystem::path _configs_dir;
    /// Only swept, for the configurations that earlier versions left there.
    const std::filesystem::path _user_temp_dir;
    const TunnelServices _services;
    /// Written by connect and disconnect, read by the queries on other threads.
    Guarded<Active> _active;
};

/// The process's one manager, on the real seams; made by the first call.
WireGuardManager& get_wireguard_manager();

}  // namespace zephyn
