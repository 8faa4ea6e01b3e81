#include "core/firewall/firewall_state.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/firewall/list_text.h"
#include "support/text.h"

namespace zephyn {

std::string FirewallState::text() const {
    std::vector<std::string> entries;
    entries.reserve(profiles.size());
    for (const auto& [name, on] : profiles) entries.push_back(fmt::format("{}: {}", quoted_text(name), on));
    return fmt::format("{{'mpssvc': {}, 'active': {}, 'profiles': {{{}}}, 'enforcing': {}}}", quoted_text(mpssvc),
                       quoted_text(active), join(entries, ", "), enforcing ? "True" : "False");
}

FirewallState read_firewall_state(const std::string& out) {
    FirewallState state;
    for (const std::string& raw : split_lines(out)) {
        const std::string line = trim(raw);
        if (line.starts_with("MPSSVC=")) {
            state.mpssvc = trim(line.substr(7));
        } else if (line.starts_with("ACTIVE=")) {
            state.active = trim(line.substr(7));
        } else if (line.starts_with("PROF=")) {
            const std::string rest = line.substr(5);
            const std::size_t equals = rest.find('=');
            const std::string name = trim(rest.substr(0, equals));
            const int on = equals != std::string::npos && trim(rest.substr(equals + 1)) == "1" ? 1 : 0;
            const auto found = std::find_if(state.profiles.begin(), state.profiles.end(),
                                            [&](const auto& profile) { return profile.first == name; });
            if (found != state.profiles.end()) {
                found->second = on;
            } else {
                state.profiles.emplace_back(name, on);
            }
        }
    }
    const bool running = to_lower(state.mpssvc) == "running";
    const std::string applying = state.active == "DomainAuthenticated" ? "Domain" : state.active;
    const auto found = std::find_if(state.profiles.begin(), state.profiles.end(),
                                    [&](const auto& profile) { return profile.first == applying; });
    bool profile_on = false;
    if (!applying.empty() && found != state.profiles.end()) {
        profile_on = found->second == 1;
    } else if (!state.profiles.empty()) {
        profile_on = std::all_of(state.profiles.begin(), state.profiles.end(),
                                 [](const auto& profile) { return profile.second == 1; });
    }
    state.enforcing = running && profile_on;
    return state;
}

}  // namespace zephyn
