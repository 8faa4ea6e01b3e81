#include "sandbox/machine/drivers.h"

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn::sandbox {

void DriverServices::install(const std::string& name, State state) {
    _drivers.with([&](auto& drivers) { drivers[to_lower(name)] = state; });
}

void DriverServices::uninstall(const std::string& name) {
    _drivers.with([&](auto& drivers) { drivers.erase(to_lower(name)); });
}

Tool DriverServices::sc_tool(Tool services) {
    return [this, services = std::move(services)](Process& process) {
        const Arguments& args = process.command;
        if (args.size() != 3 || args[1] != "query") return services(process);
        const auto state = _drivers.with([&](const auto& drivers) -> std::optional<State> {
            const auto found = drivers.find(to_lower(args[2]));
            return found == drivers.end() ? std::nullopt : std::optional{found->second};
        });
        if (!state) return services(process);
        process.print(
            fmt::format("\nSERVICE_NAME: {}\n        TYPE               : 1  KERNEL_DRIVER\n"
                        "        STATE              : {}\n        WIN32_EXIT_CODE    : 0  (0x0)\n",
                        args[2], *state == State::running ? "4  RUNNING" : "1  STOPPED"));
        return 0;
    };
}

}  // namespace zephyn::sandbox
