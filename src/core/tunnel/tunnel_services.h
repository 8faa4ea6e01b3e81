// The Windows services that run WireGuard tunnels: whether one exists, removing one for good, and which tunnels run.
// Every call blocks; any thread, though the manager's callers run one connect, disconnect or clean-up at a time.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "core/tunnel/wireguard_tools.h"
#include "support/clock.h"

namespace zephyn {

class TunnelServices {
public:
    TunnelServices(ProcessRunner& runner, Clock& clock, WireGuardTools tools)
        : _runner{runner}, _clock{clock}, _tools{std::move(tools)} {}

    /// In whatever state: a service that has not brought its tunnel up yet counts. Asks the Service Control Manager,
    /// and the running tunnels when sc.exe cannot be started.
    bool service_exists(const std::string& interface, const std::stop_token& stop = {}) const;

    /// Returns once the service is gone or the wait for it has given up, since wireguard.exe only asks for the
    /// removal. Failures are logged, not reported.
    void uninstall_service(const std::string& interface, const std::stop_token& stop = {}) const;

    /// Whether the service disappeared in time.
    bool wait_for_service_gone(const std::string& interface, Duration timeout, const std::stop_token& stop = {}) const;

    /// Every running WireGuard tunnel, ours and the user's, in wg.exe's order; empty when they cannot be read.
    std::vector<std::string> all_wireguard_interfaces(const std::stop_token& stop = {}) const;

    /// The running tunnels that are ours, by either naming.
    std::vector<std::string> list_our_tunnels(const std::stop_token& stop = {}) const;

private:
    /// Empty when wg.exe cannot be read.
    std::vector<std::string> _running_interfaces(const std::stop_token& stop) const;

    ProcessRunner& _runner;
    Clock& _clock;
    const WireGuardTools _tools;
};

}  // namespace zephyn
