// Things that go wrong on purpose. A target is a tool ("wireguard", "sc"), a cmdlet ("Set-NetFirewallRule") or a
// service of the internet ("allocate", "token"). Any thread.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "support/clock.h"
#include "support/guarded.h"

namespace zephyn::sandbox {

struct Fault {
    enum class Kind {
        /// Works as usual: for a mere delay, or for `on_hit`.
        none,
        /// Ends with `code`, or else with exit code 1 or HTTP 500.
        fail,
        /// A tool is not found; a request gets no connection.
        absent,
        /// Never answers.
        stall,
        /// Reports success, with `output` or else with nonsense.
        rubbish,
    };

    Kind kind = Kind::fail;
    /// Strikes only calls whose arguments or body contain this.
    std::string matching;
    /// Lets so many matching calls pass first, then strikes so many.
    int skip = 0;
    int times = std::numeric_limits<int>::max();
    /// Passes before anything else happens.
    Duration delay{};
    /// The work is done all the same; only the answer goes wrong.
    bool after_work = false;
    std::optional<int> code;
    std::optional<std::string> output;
    /// Called on the struck thread as the fault strikes, so that a test can act at that very moment.
    std::function<void()> on_hit;

    /// What a struck call writes.
    std::string answer() const;
};

class Faults {
public:
    void inject(const std::string& target, Fault fault);
    void lift(const std::string& target);
    void lift_all();

    /// The fault that strikes this call, if any.
    std::optional<Fault> strike(const std::string& target, std::string_view call);
    /// Whether a fault would strike such a call now, without it counting as one.
    bool holds(const std::string& target, std::string_view call) const;

private:
    Guarded<std::multimap<std::string, Fault>> _faults;
};

}  // namespace zephyn::sandbox
