// A signed-in user on the simulated machine, with the connection controller over the real tunnel manager, kill
// switch and slot client, and ways to look at what the machine ends up as.
#pragma once

#include <algorithm>

#include "core/connection/app_controller.h"
#include "support/files.h"
#include "support/text.h"
#include "support/windows_path.h"
#include "tests/core/backend/backend_world.h"
#include "tests/harness/demo_user.h"
#include "tests/harness/simulation.h"

namespace zephyn {

inline void PrintTo(EventKind kind, std::ostream* out) {
    *out << kind_text(kind);
}

struct ConnectionWorld : Simulation {
    ConnectionWorld() {
        world.machine.install("cmd", english_vol);
        world.functions.add_server("BR", 2);
        world.functions.add_server("US", 2);
        create_folders(world.folders.BASE_DIR / "ProxiFyre");
        access_token.set(demo_access_token(world));
        controller->set_event_callback([this](const ControllerEvent& event) {
            if (event.kind == EventKind::disconnected) disconnected_at.set(clock.now());
            events.with([&](auto& all) { all.push_back(event); });
        });
        controller->set_slot_manager(slots);
    }

    ~ConnectionWorld() {
        // Every operation of the controller ends before the world goes; Simulation waits for the rest.
        const std::size_t from = mark();
        if (controller->state() != ConnectionState::DISCONNECTED) {
            controller->disconnect();
            await({"disconnected"}, from);
        }
        slots->stop_heartbeat(0s);
    }

    /// A program on the machine's disk; the split list names it by this path.
    std::string program(const std::string& relative) const { return program_file(disk.path, relative); }

    // Waiting, on simulated time.

    /// How many events have come so far.
    std::size_t mark() const { return events.get().size(); }
    /// The first event of one of these kinds after the first `from` events, once it has come.
    std::optional<ControllerEvent> await(std::initializer_list<std::string_view> kinds, std::size_t from,
                                         Duration limit = 90s) {
        std::optional<ControllerEvent> found;
        clock.run_until(
            [&] {
                const auto all = events.get();
                for (std::size_t i = from; i < all.size(); ++i) {
                    if (std::ranges::find(kinds, kind_text(all[i].kind)) != kinds.end()) {
                        found = all[i];
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }
    void pass(Duration duration) {
        clock.run_until([] { return false; }, duration);
    }
    /// Lets time pass as the window's tick does, draining the watchdog's events, until `done()` or the limit.
    bool tick_until(const std::function<bool()>& done, Duration limit = 120s) {
        return clock.run_until(
            [&] {
                controller->drain_events();
                return done();
            },
            limit);
    }

    // Looking.

    std::vector<ControllerEvent> all_events() const { return events.get(); }
    std::vector<std::string> kinds(const std::string& source = "controller") const {
        std::vector<std::string> result;
        for (const auto& event : events.get()) {
            if (source_text(event.source) == source) result.emplace_back(kind_text(event.kind));
        }
        return result;
    }
    std::optional<ControllerEvent> last(const std::string& kind) const {
        const auto all = events.get();
        const auto found =
            std::find_if(all.rbegin(), all.rend(), [&](const auto& event) { return kind_text(event.kind) == kind; });
        if (found != all.rend()) return *found;
        return std::nullopt;
    }
    std::vector<std::string> steps(const std::string& kind = "connect_step") const {
        std::vector<std::string> result;
        for (const auto& event : events.get()) {
            if (kind_text(event.kind) == kind) result.push_back(event["step"].get<std::string>());
        }
        return result;
    }
    void forget_events() { events.set({}); }

    std::vector<sandbox::FirewallRule> our_rules() const {
        std::vector<sandbox::FirewallRule> result;
        for (const auto& rule : world.firewall.rules()) {
            if (rule.display_name.starts_with(APP_ID)) result.push_back(rule);
        }
        return result;
    }
    /// Whether an enabled rule of ours blocks the program on every interface.
    bool blocked(const std::string& program_path) const {
        const std::string wanted = windows_path::normalize(program_path);
        return std::ranges::any_of(world.firewall.rules(), [&](const sandbox::FirewallRule& rule) {
            return rule.display_name.starts_with(APP_ID) && rule.enabled && rule.action == "Block" &&
                   rule.interface_alias.empty() && rule.protocol == "Any" && equal_ignoring_case(rule.program, wanted);
        });
    }
    /// Whether an enabled rule of ours blocks a physical adapter: the full-mode block or the transition shield.
    bool adapters_blocked() const {
        const RulePrefixes& prefixes = rule_prefixes();
        return std::ranges::any_of(world.firewall.rules(), [&](const sandbox::FirewallRule& rule) {
            return rule.enabled && rule.action == "Block" &&
                   (rule.display_name.starts_with(prefixes.full.current) ||
                    rule.display_name.starts_with(prefixes.shield.current));
        });
    }
    std::vector<std::string> services() const {
        std::vector<std::string> names;
        for (const auto& service : world.tunnels.services()) names.push_back(service.name);
        return names;
    }
    std::vector<std::string> key_files() const {
        std::vector<std::string> names;
        for (const fs::path& folder : {world.folders.TEMP_DIR, world.folders.MACHINE_DIR}) {
            for (const auto& entry : fs::directory_iterator{folder})
                names.push_back(path_text(entry.path().filename()));
        }
        return names;
    }
    /// Every script file that PowerShell was told to run and every configuration that the tunnel service was given.
    std::vector<fs::path> handed_over() const {
        std::vector<fs::path> files;
        for (const Arguments& command : world.machine.history("powershell")) {
            for (std::size_t i = 1; i + 1 < command.size(); ++i) {
                if (equal_ignoring_case(command[i], "-File")) files.push_back(to_path(command[i + 1]));
            }
        }
        for (const Arguments& command : world.machine.history("wireguard")) {
            if (command.size() == 3 && command[1] == "/installtunnelservice") files.push_back(to_path(command[2]));
        }
        return files;
    }
    std::size_t proxifyre_processes() const { return world.machine.processes("proxifyre").size(); }
    std::vector<sandbox::PoolSlot> held_slots() const {
        return world.functions.held_by(sandbox::AuthService::DEMO_USER_ID);
    }

    /// Clean: nothing of ours is left on the machine or at the backend, nor a key file in the temporary folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found = world.leftovers(APP_ID, sandbox::AuthService::DEMO_USER_ID);
        for (const auto& file : key_files()) found.push_back("file " + file);
        return found;
    }

    Guarded<std::optional<std::string>> access_token;
    /// As the program's own: its script files go to the machine folder.
    KillSwitch ks{world.machine, clock, world.folders.MACHINE_DIR, {}};
    WireGuardManager wg{world.machine, clock, world.folders, {world.tunnels.wireguard_exe(), world.tunnels.wg_exe()}};
    DeviceIdentity device{world.machine, machine_with_guid("G-1234")};
    std::shared_ptr<SlotManager> slots = std::make_shared<SlotManager>(
        world.internet, clock, device,
        BackendAccess{
            "http://backend.test", std::string{SUPABASE_PUBLISHABLE_KEY}, [this] { return access_token.get(); }, {}});
    std::shared_ptr<AppController> controller = std::make_shared<AppController>(ControllerParts{
        .runner = world.machine,
        .clock = clock,
        .wg = wg,
        .ks = ks,
        .folders = world.folders,
        .browser_folders = {{"msedge", {path_text(disk.path / "Programs" / "Edge")}},
                            {"chrome", {path_text(disk.path / "Programs" / "Chrome")}},
                            {"firefox", {path_text(disk.path / "Programs" / "Firefox")}}},
    });
    Guarded<std::vector<ControllerEvent>> events;
    Guarded<std::optional<Instant>> disconnected_at;
};

class ConnectionTest : public testing::Test, public ConnectionWorld {};

}  // namespace zephyn

namespace zephyn {

inline void PrintTo(ConnectionState state, std::ostream* out) {
    *out << state_name(state);
}

}  // namespace zephyn
