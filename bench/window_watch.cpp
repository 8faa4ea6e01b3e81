#include "bench/window_watch.h"

#include <map>
#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

namespace zephyn::bench {

namespace {

// A window can go between its event and the question about it; the question then answers nothing.
int ignore_errors(Display* /*display*/, XErrorEvent* /*error*/) {
    return 0;
}

}  // namespace

struct WindowWatch::State {
    struct Window {
        int width = 0;
        int height = 0;
        bool override_redirect = false;
        std::optional<Clock::time_point> mapped;
    };

    Display* display = nullptr;
    int damage_event = 0;
    Atom pid_atom = None;
    std::map<::Window, Window> windows;

    std::optional<std::int64_t> pid_of(::Window window) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                              &count, &after, &data);
        std::optional<std::int64_t> pid;
        if (status == Success && data != nullptr && format == 32 && count == 1) {
            pid = static_cast<std::int64_t>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != nullptr) XFree(data);
        return pid;
    }
};

WindowWatch::WindowWatch() : _state{std::make_unique<State>()} {
    _state->display = XOpenDisplay(nullptr);
    if (_state->display == nullptr) throw std::runtime_error{"the benchmark cannot reach the desktop's X server"};
    int damage_error = 0;
    if (!XDamageQueryExtension(_state->display, &_state->damage_event, &damage_error)) {
        XCloseDisplay(_state->display);
        throw std::runtime_error{"the desktop's X server has no damage extension"};
    }
    int major = 1, minor = 1;
    XDamageQueryVersion(_state->display, &major, &minor);
    XSetErrorHandler(ignore_errors);
    _state->pid_atom = XInternAtom(_state->display, "_NET_WM_PID", False);
    // Without a window manager the programs' top-level windows are the root's children, whose creation, size and
    // mapping the root's substructure events report.
    XSelectInput(_state->display, DefaultRootWindow(_state->display), SubstructureNotifyMask);
    XSync(_state->display, False);
}

WindowWatch::~WindowWatch() {
    XCloseDisplay(_state->display);
}

void WindowWatch::reset() {
    XSync(_state->display, True);
    _state->windows.clear();
}

std::optional<WindowWatch::Shown> WindowWatch::await_shown(std::int64_t pid, int width, int height,
                                                           std::chrono::seconds limit) {
    Display* const display = _state->display;
    const auto deadline = Clock::now() + limit;
    while (true) {
        if (XPending(display) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd connection{.fd = ConnectionNumber(display), .events = POLLIN, .revents = 0};
            poll(&connection, 1, static_cast<int>(left.count()));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        const auto now = Clock::now();
        if (event.type == CreateNotify) {
            const XCreateWindowEvent& made = event.xcreatewindow;
            _state->windows[made.window] = {made.width, made.height, made.override_redirect != 0, std::nullopt};
            // Asked for at once, long before the program can have drawn: it draws only once the window is mapped
            // and it has heard that it is exposed.
            if (made.override_redirect == 0) XDamageCreate(display, made.window, XDamageReportNonEmpty);
        } else if (event.type == ConfigureNotify) {
            const auto found = _state->windows.find(event.xconfigure.window);
            if (found == _state->windows.end()) continue;
            found->second.width = event.xconfigure.width;
            found->second.height = event.xconfigure.height;
        } else if (event.type == MapNotify) {
            const auto found = _state->windows.find(event.xmap.window);
            if (found != _state->windows.end()) found->second.mapped = now;
        } else if (event.type == DestroyNotify) {
            _state->windows.erase(event.xdestroywindow.window);
        } else if (event.type == _state->damage_event + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const auto found = _state->windows.find(damage.drawable);
            if (found == _state->windows.end() || !found->second.mapped) continue;
            const State::Window& window = found->second;
            if (window.width == width && window.height == height && _state->pid_of(damage.drawable) == pid) {
                return Shown{*window.mapped, now};
            }
        }
    }
}

}  // namespace zephyn::bench
