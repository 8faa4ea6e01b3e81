// ProxiFyre on the simulated machine: "ProxiFyre.exe" reads "app-config.json" from its working folder as it starts
// and exits at once with code 1 when the file is missing or no JSON object; otherwise it redirects the listed
// programs to their SOCKS5 endpoints until it is ended. As the real one matches an entry against a program: one that
// holds a slash or back slash is a part of the program's full path, and any other a part of its file name, ignoring
// letter case in both; so "C:\Games\Star" takes "C:\Games\Star Racer 2\racer.exe" too. A fault on "proxifyre"
// makes it exit at once (Machine). Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/machine/machine.h"

namespace zephyn::sandbox {

class ProxiFyreTool {
public:
    /// What a running ProxiFyre does for one program.
    struct Redirect {
        /// As "appNames" gives it.
        std::string app;
        /// "socks5ProxyEndpoint": "127.66.1.1:1080".
        std::string endpoint;
        bool operator==(const Redirect&) const = default;
    };

    /// Installs "proxifyre" into the machine.
    ProxiFyreTool(Machine& machine, Clock& clock);

    /// Of every ProxiFyre that runs, oldest first.
    std::vector<Redirect> redirects() const;

    /// The SOCKS5 endpoint of the first redirect whose entry matches the program at this full path; none when no
    /// entry does.
    std::optional<std::string> endpoint_for(std::string_view program_path) const;

    /// Called with redirects() whenever a ProxiFyre starts redirecting or ends, on that process's thread and with no
    /// lock held, so that a real redirector can follow. None by default.
    void set_observer(std::function<void(const std::vector<Redirect>&)> observer);

private:
    int _run(Process& process);
    void _changed() const;

    Clock& _clock;
    Guarded<std::map<std::int64_t, std::vector<Redirect>>> _running;
    Guarded<std::function<void(const std::vector<Redirect>&)>> _observer;
};

}  // namespace zephyn::sandbox
