// The client as a process of its own on the real network's PC: the connection controller over the real kill switch,
// tunnel manager and slot client, wired as the program wires them, with real child processes and real HTTP. The
// machine's tools are the relays to the sandbox's machine, and the backend is the sandbox's on loopback, so that
// killing this process leaves the machine exactly as a killed program leaves it.
//
//   usage: network_client <backend URL> <relay host:port> <relay tools folder> <ProxiFyre relay>
//                         <program folder> <local app data> <temp folder> <browser folder>
//
// It reads commands from standard input, one a line, and answers on standard output, one JSON object a line: every
// controller event as it comes, and {"kind": "done", "command": …} or the clean-up's fields once a command returns.
//   token <access token>                     the signed-in user's, before anything that reaches the backend
//   connect <mode> <country> <program path>  a pool connect; the program is the split list
//   switch <country> <program path>
//   cleanup                                  the start-up clean-up, on this thread
//   disconnect
// It ends at the end of its input. It logs to "network_client.log" in the logs folder.
#include <QCoreApplication>
#include <iostream>
#include <mutex>
#include <sstream>

#include "config/processes.h"
#include "config/settings.h"
#include "core/backend/device_identity.h"
#include "core/backend/slot_manager.h"
#include "core/connection/app_controller.h"
#include "core/firewall/kill_switch.h"
#include "core/tunnel/wireguard_manager.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/log.h"
#include "support/thread.h"

namespace {

using namespace zephyn;

constexpr int ARGUMENTS = 9;
constexpr const char* CLIENT_LOG = "network_client.log";
constexpr auto TICK = 5ms;

std::mutex output;

void answer(const Json& line) {
    const std::scoped_lock lock{output};
    std::cout << line.dump() << std::endl;
}

/// The same machine to the backend in every run, as one PC is.
MachineReaders this_pc() {
    return {.machine_guid = [] { return std::string{"G-1234"}; },
            .adapter_node = [] { return std::optional<std::uint64_t>{0x0123456789ab}; },
            .system_name = [] { return std::string{"Windows"}; },
            .has_variable = [](const char*) { return false; }};
}

}  // namespace

int main(int argc, char** argv) {
    const QCoreApplication application{argc, argv};
    if (argc != ARGUMENTS) {
        std::cerr << "usage: network_client <backend URL> <relay host:port> <relay tools folder> <ProxiFyre relay> "
                     "<program folder> <local app data> <temp folder> <browser folder>\n";
        return 2;
    }
    const std::string backend = argv[1];
    qputenv("ZEPHYN_SANDBOX_RELAY", argv[2]);
    qputenv("PATH", QByteArray{argv[3]} + ":" + qgetenv("PATH"));
    // The world's disk has its ProgramData beside AppData.
    const Folders folders =
        Folders::create(argv[5], fs::path{argv[6]}, fs::path{argv[6]}.parent_path() / "ProgramData");
    // One log for every run on this machine, as the program keeps one.
    configure_log({file_log_sink(folders.LOGS_DIR / CLIENT_LOG)}, "INFO");
    const fs::path relay_tools = argv[3];
    ProcessRunner& runner = get_process_runner();
    KillSwitch ks{runner, get_clock(), folders.MACHINE_DIR, {}};
    WireGuardManager wg{
        runner, get_clock(), folders, {path_text(relay_tools / "wireguard"), path_text(relay_tools / "wg")}};
    DeviceIdentity device{runner, this_pc()};
    Guarded<std::optional<std::string>> token;
    const auto slots = std::make_shared<SlotManager>(
        get_http_client(), get_clock(), device,
        BackendAccess{backend, std::string{SUPABASE_PUBLISHABLE_KEY}, [&token] { return token.get(); }, {}});
    const auto controller = std::make_shared<AppController>(ControllerParts{
        .runner = runner,
        .clock = get_clock(),
        .wg = wg,
        .ks = ks,
        .folders = folders,
        .proxifyre_exe = argv[4],
        .proxifyre_workdir = folders.BASE_DIR / "ProxiFyre",
        .browser_folders = {{"chrome", {argv[8]}}},
    });
    controller->set_event_callback([](const ControllerEvent& event) { answer(event.to_json()); });
    controller->set_slot_manager(slots);
    // The window's tick, which passes the watchdog's findings on.
    std::stop_source ending;
    const Thread ticks = start_thread("Tick", [controller, stop = ending.get_token()] {
        while (get_clock().sleep(TICK, stop)) controller->drain_events();
    });

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words{line};
        std::string command;
        words >> command;
        if (command == "token") {
            std::string value;
            words >> value;
            token.set(value);
        } else if (command == "connect" || command == "switch") {
            std::string mode;
            std::string country;
            std::string program;
            if (command == "connect") words >> mode;
            words >> country;
            std::getline(words >> std::ws, program);
            if (command == "connect") {
                controller->connect_via_pool(country, std::vector<std::string>{program}, mode);
            } else {
                controller->switch_via_pool(country, std::vector<std::string>{program});
            }
        } else if (command == "cleanup") {
            answer(Json{{"kind", "cleaned"}, {"fields", controller->cleanup_on_startup()}});
            continue;
        } else if (command == "disconnect") {
            controller->disconnect();
        } else {
            std::cerr << "network_client: unknown command " << command << '\n';
            return 2;
        }
        answer(Json{{"kind", "done"}, {"command", command}});
    }
    ending.request_stop();
    ticks.join(get_clock());
    if (controller->state() != ConnectionState::DISCONNECTED) controller->disconnect();
    return 0;
}
