#include "tests/network/network_world.h"

#include <iostream>
#include <thread>

#include "support/failure.h"
#include "tests/harness/demo_user.h"
#include "tests/harness/sandbox_server.h"

namespace zephyn {
namespace {

constexpr gid_t BROWSER_GROUP = 61001;
constexpr gid_t OTHER_GROUP = 61002;
constexpr auto POLL = 5ms;

bool add_servers(sandbox::World& world) {
    world.functions.use_network(realnet::RealNetwork::SUBNET_PREFIX, realnet::RealNetwork::ENDPOINT_PREFIX);
    world.functions.add_server("BR", 2);
    world.functions.add_server("US", 2);
    return true;
}

}  // namespace

NetworkWorld::NetworkWorld(realnet::Wire wire)
    : previous_hook{set_thread_hook([](std::exception_ptr failure, const std::string& thread) {
          ADD_FAILURE() << "Thread " << thread << " died of " << describe(std::move(failure));
      })},
      servers_added{add_servers(world)},
      net{world, disk.path / "network", wire},
      browser{program_file(disk.path, "Chrome/chrome.exe"), BROWSER_GROUP, 1},
      other{program_file(disk.path, "Other/other.exe"), OTHER_GROUP, 2} {
    world.machine.install("cmd", english_vol);
    create_folders(temp);
    net.add_program(browser.path, browser.group);
    net.add_program(other.path, other.group);
    access_token.set(demo_access_token(world));
    client = std::make_unique<Client>(*this);
    controller = client->controller;
}

NetworkWorld::Client::Client(NetworkWorld& world)
    : ks{world.world.machine, get_clock(), world.temp, {}},
      wg{world.world.machine,
         get_clock(),
         world.world.folders,
         {world.world.tunnels.wireguard_exe(), world.world.tunnels.wg_exe()}},
      device{world.world.machine, machine_with_guid("G-1234")},
      slots{std::make_shared<SlotManager>(world.world.internet, get_clock(), device,
                                          BackendAccess{"http://backend.test",
                                                        std::string{SUPABASE_PUBLISHABLE_KEY},
                                                        [&world] { return world.access_token.get(); },
                                                        {}})},
      controller{std::make_shared<AppController>(ControllerParts{
          .runner = world.world.machine,
          .clock = get_clock(),
          .wg = wg,
          .ks = ks,
          .folders = world.world.folders,
          .browser_folders = {{"chrome", {path_text(world.disk.path / "Programs" / "Chrome")}}},
      })} {
    controller->set_event_callback(
        [&world](const ControllerEvent& event) { world.events.with([&](auto& all) { all.push_back(event); }); });
    controller->set_slot_manager(slots);
}

NetworkWorld::~NetworkWorld() {
    if (controller->state() != ConnectionState::DISCONNECTED) disconnect();
    client->slots->stop_heartbeat(0s);
    probers.clear();
    world.faults.lift_all();
    world.shut_down();
    const Instant deadline = get_clock().now() + 30s;
    const auto settle = [&](int left) {
        while (running_threads() > left && get_clock().now() < deadline) std::this_thread::sleep_for(POLL);
    };
    if (loopback) {
        // The relayed tools' pumps answer through it until they end.
        settle(1);
        loopback.reset();
    }
    settle(0);
    if (running_threads() != 0) {
        // They refer to this world, so no other test can run after this one.
        std::cout << log.text() << running_threads() << " thread(s) outlived the test" << std::endl;
        std::abort();
    }
    set_thread_hook(previous_hook);
}

ClientProcess::Where NetworkWorld::client_process_place() {
    if (!loopback) loopback = std::make_unique<Loopback>(world);
    return {.loopback = *loopback,
            .folders = world.folders,
            .temp = temp,
            .browser_folder = disk.path / "Programs" / "Chrome"};
}

std::optional<ControllerEvent> NetworkWorld::await(std::initializer_list<std::string_view> kinds, std::size_t from,
                                                   Duration limit) {
    const Instant deadline = get_clock().now() + limit;
    while (get_clock().now() < deadline) {
        const auto all = events.get();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (std::ranges::find(kinds, kind_text(all[i].kind)) != kinds.end()) return all[i];
        }
        controller->drain_events();
        std::this_thread::sleep_for(POLL);
    }
    return std::nullopt;
}

bool NetworkWorld::tick_until(const std::function<bool()>& done, Duration limit) {
    const Instant deadline = get_clock().now() + limit;
    while (get_clock().now() < deadline) {
        controller->drain_events();
        if (done()) return true;
        std::this_thread::sleep_for(POLL);
    }
    return false;
}

std::optional<ControllerEvent> NetworkWorld::connect(const std::string& mode, const std::string& country) {
    const std::size_t from = mark();
    controller->connect_via_pool(country, std::vector<std::string>{browser.path}, mode);
    return await({"connected", "connect_failed"}, from);
}

std::optional<ControllerEvent> NetworkWorld::switch_to(const std::string& country) {
    const std::size_t from = mark();
    controller->switch_via_pool(country, std::vector<std::string>{browser.path});
    return await({"switched", "switch_failed"}, from);
}

bool NetworkWorld::disconnect() {
    const std::size_t from = mark();
    controller->disconnect();
    return await({"disconnected"}, from).has_value();
}

void NetworkWorld::start_probing() {
    for (const Program* program : {&browser, &other}) {
        probers.push_back(
            realnet::spawn({.command = {path_text(beside_tests("prober")), realnet::Site::ipv4(program->host),
                                        realnet::Site::ipv6(program->host)},
                            .group = program->group}));
    }
}

std::string NetworkWorld::seen_by_site(const Program& program) const {
    try {
        return trim(realnet::run({path_text(beside_tests("prober")), "--ask", realnet::Site::ipv4(program.host)}, -1,
                                 program.group));
    } catch (const std::runtime_error&) {
        return {};
    }
}

std::vector<realnet::Site::Arrival> NetworkWorld::leaked(const Program& program, Instant since) const {
    auto found = net.site().arrivals(realnet::RealNetwork::PC_IPV4, realnet::Site::ipv4(program.host), since);
    for (auto& arrival : net.site().arrivals(realnet::RealNetwork::PC_IPV6, realnet::Site::ipv6(program.host), since)) {
        found.push_back(std::move(arrival));
    }
    return found;
}

std::int64_t NetworkWorld::counted(const Program& program) const {
    return net.site().counted(realnet::RealNetwork::PC_IPV4, realnet::Site::ipv4(program.host)) +
           net.site().counted(realnet::RealNetwork::PC_IPV6, realnet::Site::ipv6(program.host));
}

std::string NetworkWorld::door(const Program& program) const {
    std::string text;
    for (const auto& [source, destination] :
         {std::pair{realnet::RealNetwork::PC_IPV4, realnet::Site::ipv4(program.host)},
          {realnet::RealNetwork::PC_IPV6, realnet::Site::ipv6(program.host)}}) {
        for (const auto& [kind, packets] : net.site().counts(source, destination)) {
            text += fmt::format(" {} {}: {};", source, kind, packets);
        }
    }
    return text;
}

std::vector<std::string> NetworkWorld::leftovers() {
    std::vector<std::string> found = net.leftovers();
    for (const auto& rule : world.firewall.rules()) {
        if (rule.display_name.starts_with(APP_ID)) found.push_back("rule " + rule.display_name);
    }
    for (const auto& service : world.tunnels.services()) found.push_back("service " + service.name);
    for (const fs::path& folder : {world.folders.TEMP_DIR, world.folders.MACHINE_DIR}) {
        for (const auto& entry : fs::directory_iterator{folder}) {
            found.push_back("file " + path_text(entry.path().filename()));
        }
    }
    if (!world.machine.processes("proxifyre").empty()) found.emplace_back("ProxiFyre running");
    for (const auto& slot : world.functions.held_by(sandbox::AuthService::DEMO_USER_ID)) {
        found.push_back("slot " + std::to_string(slot.slot_id));
    }
    return found;
}

std::string NetworkWorld::diagnosis() {
    const fs::path client_log = world.folders.LOGS_DIR / "network_client.log";
    return "\n--- rig\n" + net.journal() + net.wireguard_logs() + "--- log\n" + log.text() +
           (file_exists(client_log) ? "--- the client processes' log\n" + read_file(client_log) : "");
}

}  // namespace zephyn
