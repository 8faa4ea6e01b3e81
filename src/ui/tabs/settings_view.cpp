#include "ui/tabs/settings_view.h"

#include <QBoxLayout>
#include <QTimer>

#include "i18n/i18n.h"
#include "platform/environment.h"
#include "ui/widgets/button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"

namespace zephyn {
namespace {

/// A title over its one-line subtitle, and the control at the end of the row.
QWidget* pref_row(const QString& title, QWidget* subtitle, QWidget* control) {
    QWidget* text = kit::column({new kit::Label{title, kit::style::row_title}, subtitle}, 2);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QWidget* row = kit::row({text, control}, 12);
    row->layout()->setContentsMargins(2, 8, 2, 8);
    return row;
}

/// A chip that only informs: what protects the user, its fixed value, and a help mark that explains it, which the
/// keyboard reaches too.
QWidget* badge_chip(const QString& title, const QString& value, const QString& tooltip) {
    auto* help = kit::help_button(title, tooltip, 13, kit::colour::faint);
    auto* value_label = new kit::Label{value, {kit::type::small, kit::type::bold, kit::colour::accent}};
    QWidget* content = kit::row({new kit::IconView{kit::glyph::security, 14, kit::colour::accent},
                                 new kit::Label{title, {kit::type::body_small, kit::type::medium, kit::colour::text}},
                                 kit::gap(4), value_label, kit::gap(4), help},
                                4);
    kit::Surface* chip =
        kit::card({content}, {.radius = kit::metric::radius_chip, .padding = {10, 8, 10, 8}, .spacing = 0});
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    chip->setAccessibleName(title + QStringLiteral(": ") + value);
    chip->setAccessibleDescription(tooltip);
    return chip;
}

}  // namespace

SettingsView::SettingsView(WindowServices& services)
    : SettingsView{services, SplitPickers::system(), platform::executable_path()} {}

SettingsView::SettingsView(WindowServices& services, SplitPickers pickers, std::filesystem::path executable)
    : _services{services}, _pickers{std::move(pickers)}, _switches{services, std::move(executable)} {}

void SettingsView::reconcile_autostart() {
    _switches.reconcile();
}

QWidget* SettingsView::build_settings_tab(QWidget* quota_card, QWidget* account_card) {
    const StartupSwitches::Controls switches = _switches.build();
    QWidget* language = _language_picker();

    QWidget* chips = kit::flow({badge_chip(kit::tr_text("SET_KILL_SWITCH"), kit::tr_text("SET_KILL_SWITCH_VAL"),
                                           kit::tr_text("SET_KILL_SWITCH_HELP")),
                                badge_chip(kit::tr_text("SET_AUTO_RECONNECT"), kit::tr_text("SET_AUTO_RECONNECT_VAL"),
                                           kit::tr_text("SET_AUTO_RECONNECT_HELP")),
                                badge_chip(kit::tr_text("SET_LEAK_DETECTION"), kit::tr_text("SET_LEAK_DETECTION_VAL"),
                                           kit::tr_text("SET_LEAK_DETECTION_HELP"))},
                               10);

    auto* tab = new QWidget;
    auto* column = new QVBoxLayout{tab};
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(0);
    const auto add = [column](QWidget* widget) {
        if (widget != nullptr) column->addWidget(widget);
    };
    add(kit::section_title(kit::tr_text("SET_ACCOUNT")));
    add(account_card);
    if (account_card != nullptr && quota_card != nullptr) column->addSpacing(10);
    add(quota_card);
    column->addSpacing(18);
    add(kit::section_title(kit::tr_text("SET_SPLIT_TUNNEL")));
    add(new SplitSection{_services.split_apps, _services.notices, _pickers});
    column->addSpacing(18);
    add(kit::section_title(kit::tr_text("SET_PROTECTION")));
    add(chips);
    column->addSpacing(18);
    add(kit::section_title(kit::tr_text("SET_PREFERENCES")));
    add(pref_row(kit::tr_text("SET_AUTOSTART_WIN"), switches.autostart_status, switches.autostart));
    add(pref_row(kit::tr_text("SET_AUTOCONNECT"), switches.autoconnect_status, switches.autoconnect));
    add(pref_row(kit::tr_text("SET_LANGUAGE"), kit::label(kit::tr_text("SET_LANGUAGE_HINT"), kit::style::secondary),
                 language));
    column->addSpacing(24);
    add(kit::divider());
    column->addSpacing(12);
    column->addWidget(_logout_button(), 0, Qt::AlignLeft);
    column->addStretch();
    return tab;
}

QWidget* SettingsView::_language_picker() {
    auto* picker = new kit::Picker{kit::tr_text("SET_LANGUAGE")};
    std::vector<kit::Option> options;
    options.reserve(AVAILABLE_LANGUAGES.size());
    for (const std::string_view code : AVAILABLE_LANGUAGES) {
        options.push_back({.key = kit::qt(code), .text = kit::qt(LANGUAGE_NAMES[code])});
    }
    picker->set_options(std::move(options));
    const std::string_view active = get_language();
    picker->set_current_key(kit::qt(active));
    picker->setFixedWidth(200);
    QObject::connect(picker, &kit::Picker::picked, picker, [this, picker](int index) {
        const std::string code = picker->options().at(static_cast<std::size_t>(index)).key.toStdString();
        // The change rebuilds the window, this picker with it, so it runs once the pick has returned.
        QTimer::singleShot(0, picker, [this, code] { _services.change_language(code); });
    });
    return picker;
}

QWidget* SettingsView::_logout_button() {
    auto* button = new kit::Button{kit::tr_text("SET_LOGOUT"), kit::Variant::tonal};
    button->set_colours(kit::colour::border, kit::colour::text);
    button->set_radius(22);
    button->setFixedSize(170, 42);
    // Logging out takes the window down, this button with it, so it runs once the click has returned.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [this, button] { QTimer::singleShot(0, button, [this] { _services.logout(); }); });
    return button;
}

}  // namespace zephyn
