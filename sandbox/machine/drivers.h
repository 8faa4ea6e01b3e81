// The kernel drivers of the simulated machine that run as services, such as ProxiFyre's packet filter "ndisrd", and
// what "sc.exe query" says of them. Any thread.
#pragma once

#include <map>
#include <string>

#include "sandbox/machine/machine.h"
#include "support/guarded.h"

namespace zephyn::sandbox {

class DriverServices {
public:
    enum class State { running, stopped };

    /// Installs it, or changes the state of one that is installed. Names go in any letter case, as Windows has them.
    void install(const std::string& name, State state = State::running);
    void uninstall(const std::string& name);

    /// "sc.exe" that answers "query" for the drivers and hands every other call to `services`, the tool of the
    /// other services.
    Tool sc_tool(Tool services);

private:
    Guarded<std::map<std::string, State>> _drivers;
};

}  // namespace zephyn::sandbox
