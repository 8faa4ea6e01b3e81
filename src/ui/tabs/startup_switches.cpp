#include "ui/tabs/startup_switches.h"

#include "i18n/i18n.h"
#include "support/log.h"
#include "support/thread.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

kit::Label* status_label(const std::string& text) {
    return kit::label(kit::qt(text), kit::style::secondary, true);
}

}  // namespace

std::string autostart_status_text(bool enabled) {
    return t(enabled ? "SET_AUTOSTART_WIN_ON" : "SET_AUTOSTART_WIN_OFF");
}

std::string autoconnect_status_text(bool enabled) {
    return t(enabled ? "SET_AUTOCONNECT_ON" : "SET_AUTOCONNECT_OFF");
}

StartupSwitches::StartupSwitches(WindowServices& services, std::filesystem::path executable)
    : _services{services},
      _shared{std::make_shared<Shared>(services.clock, Autostart{services.runner, std::move(executable)})} {}

StartupSwitches::Controls StartupSwitches::build() {
    const std::optional<bool> wish = _services.prefs.autostart();
    _autostart = new kit::Switch{kit::tr_text("SET_AUTOSTART_WIN")};
    _autostart->setChecked(wish.value_or(false));
    _autostart->setEnabled(!autostart_busy());
    _autostart_status = status_label(autostart_status_text(wish.value_or(false)));
    QObject::connect(_autostart, &QAbstractButton::clicked, [this](bool checked) { _on_toggle_autostart(checked); });
    if (!wish && !autostart_busy()) _read_system_state();

    const bool autoconnect = _services.prefs.autoconnect();
    auto* autoconnect_switch = new kit::Switch{kit::tr_text("SET_AUTOCONNECT")};
    autoconnect_switch->setChecked(autoconnect);
    _autoconnect_status = status_label(autoconnect_status_text(autoconnect));
    QObject::connect(autoconnect_switch, &QAbstractButton::clicked,
                     [this](bool checked) { _on_toggle_autoconnect(checked); });

    return {_autostart, _autostart_status, autoconnect_switch, _autoconnect_status};
}

void StartupSwitches::_read_system_state() {
    ++_workers;
    _autostart->setEnabled(false);
    start_thread("autostart-state", [shared = _shared, updates = _services.updates, this] {
        bool state = false;
        {
            const auto turn = shared->turn.acquire();
            state = shared->autostart.is_enabled();
        }
        // Posted changes run only while the window, and so this object, lives.
        updates.update([this, state] {
            --_workers;
            _show_autostart(state);
        });
    });
}

void StartupSwitches::_on_toggle_autostart(bool enabled) {
    if (autostart_busy()) return;
    ++_workers;
    _autostart->setEnabled(false);
    start_thread("autostart-switch", [shared = _shared, updates = _services.updates, enabled, this] {
        bool worked = false;
        bool state = false;
        {
            const auto turn = shared->turn.acquire();
            shared->chosen = enabled;
            worked = enabled ? shared->autostart.enable() : shared->autostart.disable();
            state = worked ? enabled : shared->autostart.is_enabled();
        }
        updates.update([this, enabled, worked, state] { _autostart_toggled(enabled, worked, state); });
    });
}

void StartupSwitches::_autostart_toggled(bool enabled, bool worked, bool system_state) {
    --_workers;
    // The wish is kept even when the system refused it: the next reconciliation tries again.
    _services.prefs.change({{pref::AUTOSTART, Json(enabled)}});
    if (!worked) _services.notices.snacks().show(kit::tr_text("SET_AUTOSTART_WIN_FAIL"));
    _show_autostart(system_state);
}

void StartupSwitches::_show_autostart(bool state) {
    if (_autostart) {
        _autostart->setChecked(state);
        _autostart->setEnabled(!autostart_busy());
    }
    if (_autostart_status) _autostart_status->setText(kit::qt(autostart_status_text(state)));
}

void StartupSwitches::_on_toggle_autoconnect(bool enabled) {
    _services.prefs.change({{pref::AUTOCONNECT, Json(enabled)}});
    if (_autoconnect_status) _autoconnect_status->setText(kit::qt(autoconnect_status_text(enabled)));
}

void StartupSwitches::reconcile() {
    logger.attempt("autostart reconcile failed", [&] {
        const auto turn = _shared->turn.acquire();
        Autostart& autostart = _shared->autostart;
        // Seeded once from the system, so that a user who started with Windows before the wish was stored keeps it.
        if (!_shared->chosen && !_services.prefs.autostart() &&
            _services.prefs.set_if_missing(pref::AUTOSTART, autostart.is_enabled())) {
            _services.prefs.save();
        }
        const bool wish = _shared->chosen.value_or(_services.prefs.autostart().value_or(false));
        const bool enabled = autostart.reconcile(wish);
        logger.info("autostart reconcile: intent={} -> enabled={}", wish, enabled);
    });
}

}  // namespace zephyn
