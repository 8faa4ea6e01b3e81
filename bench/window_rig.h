// The real main window in this process, signed in to the demo account, over the real controller, tunnel manager,
// kill switch and backend clients, against an in-process sandbox on real time. Its seams go through road_seams.h,
// so that a figure can see what the connect road waits for and make the world slow. The window is offscreen: the UI
// loop paints as it would on a desktop, without a display. UI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "auth/auth_manager.h"
#include "bench/road_seams.h"
#include "core/backend/device_identity.h"
#include "core/backend/requests_client.h"
#include "core/backend/subscription_manager.h"
#include "core/connection/app_controller.h"
#include "sandbox/world.h"
#include "tests/harness/temp_folder.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"
#include "ui/widgets/connect_button.h"
#include "ui/widgets/picker.h"

namespace zephyn::bench {

/// Runs the UI loop until `done()` or the limit; whether `done()` came.
bool spin_until(const std::function<bool()>& done, Duration limit = 120s);

class WindowRig {
public:
    /// Signs in, wires the backend's clients to the controller as the page entry does, and starts the start-up
    /// clean-up. Builds no window.
    WindowRig();
    /// Disconnects, closes the window and waits for every thread that the rig and its world started.
    ~WindowRig();
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    /// Builds and shows the main window.
    void show_window();
    /// Until the Connection tab lists the pool's countries; false when they did not come within the limit.
    bool await_countries(Duration limit = 120s) const;

    kit::ConnectButton& button() const;
    /// Picks the country in the Connection tab's list, as a click on its entry does; false when it is not listed.
    bool pick(const std::string& code) const;
    AppController& controller() const { return *_controller; }
    bool state_is(ConnectionState state) const { return _controller->state() == state; }
    /// The code of the country of the line, when one is up.
    std::optional<std::string> live_country() const;
    /// Walks the window's tabs once and comes back to the first.
    void walk_tabs() const;

    Ledger ledger;
    RoadRunner& runner() { return _runner; }
    RoadHttp& http() { return _http; }

private:
    kit::Picker* _country_picker() const;

    TempFolder _disk;
    sandbox::World _world{get_clock(), _disk.path};
    RoadClock _clock{ledger};
    RoadRunner _runner{_world.machine, ledger};
    RoadHttp _http{_world.internet, ledger};
    KillSwitch _ks{_runner, _clock, _disk.path / "Temp", {}};
    WireGuardManager _wg{_runner, _clock, _world.folders, {_world.tunnels.wireguard_exe(), _world.tunnels.wg_exe()}};
    DeviceIdentity _device;
    std::unique_ptr<AuthManager> _auth;
    std::shared_ptr<SlotManager> _slots;
    std::shared_ptr<AppController> _controller;
    std::unique_ptr<SubscriptionManager> _subscriptions;
    std::unique_ptr<RequestsClient> _requests;
    std::unique_ptr<Page> _page;
    std::unique_ptr<MainWindow> _window;
};

}  // namespace zephyn::bench
