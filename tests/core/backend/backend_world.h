// A simulated world with the sandbox's backend in it, and the clients' seams pointed at it.
#pragma once

#include <map>

#include "config/settings.h"
#include "core/backend/device_identity.h"
#include "core/backend/function_call.h"
#include "sandbox/backend/functions_service.h"
#include "tests/harness/simulation.h"

namespace zephyn {

/// A machine with a GUID, a disk serial and one adapter.
inline MachineReaders machine_with_guid(std::string guid) {
    return {.machine_guid = [guid] { return guid; },
            .adapter_node = [] { return std::optional<std::uint64_t>{0x0123456789ab}; },
            .system_name = [] { return std::string{"Windows"}; },
            .has_variable = [](const char*) { return false; }};
}

/// What "vol C:" prints on an English system.
inline int english_vol(sandbox::Process& process) {
    process.print(" Volume in drive C has no label.\n Volume Serial Number is 1A2B-3C4D\n");
    return 0;
}

struct BackendWorld : Simulation {
    BackendWorld() {
        world.machine.install("cmd", english_vol);
        backend.add_server("BR", 2);
        backend.add_server("US", 1);
    }

    /// As the authentication service would know them.
    const std::map<std::string, std::string> users{{"token-ana", "ana"}, {"token-ana-2", "ana"}, {"token-bia", "bia"}};
    sandbox::FunctionsService backend{clock, world.internet, [this](const std::string& access_token) {
                                          const auto found = users.find(access_token);
                                          return found == users.end() ? std::nullopt : std::optional{found->second};
                                      }};
    Guarded<std::optional<std::string>> token{"token-ana"};
    DeviceIdentity device{world.machine, machine_with_guid("G-1234")};

    /// The base has slashes to spare, which the clients must drop.
    BackendAccess access(std::function<bool()> refresh = {}) {
        return {"http://backend.test//", std::string{SUPABASE_PUBLISHABLE_KEY}, [this] { return token.get(); },
                std::move(refresh)};
    }

    /// Makes the next `times` calls of a function answer this, whatever the backend would have said.
    void answer(const std::string& function, int status, std::string body, int times = 1) {
        world.faults.inject(function,
                            {.kind = Fault::Kind::rubbish, .times = times, .code = status, .output = std::move(body)});
    }

    /// Lets this much time pass, with every thread doing what it has to.
    void pass(Duration duration) {
        clock.run_until([] { return false; }, duration);
    }

    std::vector<HttpRequest> sent(const std::string& function) const { return world.internet.history(function); }
    Json body_sent(const std::string& function) const { return parse_json(sent(function).back().body).value(); }
};

}  // namespace zephyn
