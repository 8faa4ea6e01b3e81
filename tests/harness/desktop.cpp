#include "tests/harness/desktop.h"

#include <QByteArray>
#include <stdexcept>
#include <thread>

#include "config/processes.h"
#include "support/files.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "tests/harness/sandbox_server.h"

namespace zephyn {
namespace {

using namespace std::chrono_literals;

bool on_path(const std::string& name) {
    return get_process_runner().run({"sh", "-c", "command -v " + name}, 10s).succeeded();
}

}  // namespace

std::optional<std::string> desktop_missing() {
    for (const char* tool : {"Xvfb", "dbus-daemon", "xdotool", "xwininfo", "trayer"}) {
        if (!on_path(tool)) return std::string{tool} + " is not installed; ./dev test installs it";
    }
    return std::nullopt;
}

VirtualDesktop::VirtualDesktop() {
    // Xvfb picks a free display and names it, so that no other server's leftovers are in the way.
    _server = get_process_runner().spawn(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {.piped = true});
    const ChildProcess::Line number = _server->read_line(30s, {});
    if (number.status != ChildProcess::Line::Status::read) throw std::runtime_error{"Xvfb did not start"};
    qputenv("DISPLAY", QByteArray::fromStdString(":" + trim(number.bytes)));
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A desktop session has one, and Qt's accessibility looks for it as a window first shows. Without one, the
    // D-Bus library launches a bus of its own from a process that it forks while the program's other threads run,
    // and that child now and then hangs before it can start anything (under AddressSanitizer about one start in
    // three), with the program's first window waiting on it for good.
    ScopeGuard undo{[this] {
        if (_bus) _bus->kill();
        _server->kill();
    }};
    _bus = get_process_runner().spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                                      {.piped = true});
    const ChildProcess::Line address = _bus->read_line(30s, {});
    if (address.status != ChildProcess::Line::Status::read) throw std::runtime_error{"the session's bus did not start"};
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(trim(address.bytes)));
    undo.dismiss();
}

VirtualDesktop::~VirtualDesktop() {
    if (_tray_host) _tray_host->kill();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    _bus->kill();
    _bus->wait(10s);
    _server->kill();
    _server->wait(10s);
}

void VirtualDesktop::start_tray_host() {
    _tray_host = get_process_runner().spawn(
        {"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100", "--height", "30"},
        {});
}

ProcessResult xdotool(const std::vector<std::string>& arguments) {
    Arguments command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return get_process_runner().run(command, 30s);
}

std::optional<std::string> visible_window(const std::string& title) {
    const ProcessResult found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    if (!found.succeeded() || trim(found.out).empty()) return std::nullopt;
    return split_lines(trim(found.out)).front();
}

std::optional<WindowGeometry> window_geometry(const std::string& id) {
    // "WINDOW=…\nX=…\nY=…\nWIDTH=…\nHEIGHT=…\nSCREEN=…"
    const ProcessResult shell = xdotool({"getwindowgeometry", "--shell", id});
    if (!shell.succeeded()) return std::nullopt;
    WindowGeometry geometry;
    const std::pair<const char*, int*> fields[] = {
        {"X=", &geometry.x}, {"Y=", &geometry.y}, {"WIDTH=", &geometry.width}, {"HEIGHT=", &geometry.height}};
    for (const std::string& line : split_lines(shell.out)) {
        for (const auto& [name, value] : fields) {
            if (!line.starts_with(name)) continue;
            const std::optional<std::int64_t> number = parse_integer(trim(line.substr(std::string_view{name}.size())));
            if (!number) return std::nullopt;
            *value = static_cast<int>(*number);
        }
    }
    return geometry;
}

bool close_window(const std::string& id) {
    return get_process_runner().run({path_text(beside_tests("close_window")), id}, 10s).succeeded();
}

std::optional<std::pair<int, int>> tray_icon(const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const ProcessResult tree = get_process_runner().run({"xwininfo", "-root", "-tree"}, 10s);
        bool in_panel = false;
        for (const std::string& line : split_lines(tree.out)) {
            if (contains(line, "\"panel\"")) in_panel = true;
            if (in_panel && contains(line, "\"" + title + "\"")) {
                // "... 22x28+0+0  +1257+1": the last pair is the place on the screen.
                const auto corner = split(trim(line.substr(line.rfind(" +"))), "+");
                return std::pair{std::stoi(corner.at(1)) + 8, std::stoi(corner.at(2)) + 8};
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

bool tray_menu(std::pair<int, int> icon, const std::string& key) {
    if (!xdotool({"mousemove", std::to_string(icon.first), std::to_string(icon.second), "click", "3"}).succeeded()) {
        return false;
    }
    std::this_thread::sleep_for(500ms);
    return xdotool({"key", key, "Return"}).succeeded();
}

bool click(const std::string& window, int x, int y) {
    return xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}).succeeded();
}

namespace {

/// How many windows the process `pid` shows: the country list opens as one of its own.
std::size_t shown_windows_of(const std::string& pid) {
    const ProcessResult found = xdotool({"search", "--onlyvisible", "--pid", pid});
    return found.succeeded() ? split_lines(trim(found.out)).size() : 0;
}

}  // namespace

bool pick_country(const std::string& window, int steps) {
    const ProcessResult owner = xdotool({"getwindowpid", window});
    const std::string pid = trim(owner.out);
    const std::size_t before = owner.succeeded() ? shown_windows_of(pid) : 0;
    if (!click(window, spots::PICKER_X, spots::PICKER_Y)) return false;
    // Keys typed before the list is shown go to the window beneath it, and on a busy machine the list can take
    // longer than the pause that follows to appear.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (owner.succeeded() && shown_windows_of(pid) <= before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(400ms);
    xdotool({"key", "Home"});
    for (int step = 0; step < steps; ++step) xdotool({"key", "Down"});
    return xdotool({"key", "Return"}).succeeded();
}

bool type_sign_in(const std::string& id, const std::string& email, const std::string& password) {
    return xdotool({"windowfocus", "--sync", id}).succeeded() &&
           xdotool({"type", "--delay", "15", email}).succeeded() && xdotool({"key", "Tab"}).succeeded() &&
           xdotool({"type", "--delay", "15", password}).succeeded() && xdotool({"key", "Return"}).succeeded();
}

}  // namespace zephyn
