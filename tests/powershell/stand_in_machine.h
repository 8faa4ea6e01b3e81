// The sandbox's machines as the stand-in cmdlets of real PowerShell reach them: a loopback server that takes each
// call as PowerShell bound it, runs the sandbox's own cmdlet over the world that the call names, and answers with its
// output and errors. Any thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/world.h"

namespace zephyn {

class StandInMachine {
public:
    /// Listens on a free port of 127.0.0.1; `port()` is 0 when it cannot.
    StandInMachine();
    ~StandInMachine();
    StandInMachine(const StandInMachine&) = delete;
    StandInMachine& operator=(const StandInMachine&) = delete;

    int port() const { return _port; }
    /// The world that calls naming `id` reach, until it is forgotten.
    void add(const std::string& id, sandbox::World& world);
    void forget(const std::string& id);

    /// One call: {"world", "cmdlet", "bound": {name: value}, "input": [object], "wildcards": {name: [{"kind",
    /// "pattern", "matched"}]}} to {"output", "errors", "terminating"}; or {"world", "names": "rules" or "adapters"}
    /// to {"names"}, the names that patterns of that kind are matched against.
    std::string answer(const std::string& request);

    /// Each pattern that the sandbox matched otherwise than real PowerShell's WildcardPattern, as the stand-ins
    /// reported what that made of it.
    std::vector<std::string> disagreements() const;

private:
    void _serve();

    int _socket = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    mutable std::mutex _mutex;
    std::map<std::string, sandbox::World*> _worlds;
    std::vector<std::string> _disagreements;
    std::thread _thread;
};

}  // namespace zephyn
