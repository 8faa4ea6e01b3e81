// Every control of the kit in the program's two window sizes, to look at. With a folder as argument it writes one
// PNG per screen there (at the screen's device pixel ratio, so QT_SCALE_FACTOR=2 shows the 200 % look) and ends.
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "auth/auth_manager.h"
#include "auth/credentials_store.h"
#include "config/processes.h"
#include "i18n/i18n.h"
#include "support/clock.h"
#include "support/http.h"
#include "support/process.h"
#include "ui/login/login_screen.h"
#include "ui/shell/countries.h"
#include "ui/tray/tray_icon.h"
#include "ui/widgets/button.h"
#include "ui/widgets/connect_button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/field.h"
#include "ui/widgets/flag.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/indicator.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/tab_bar.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/toggle.h"
#include "ui/widgets/world_map.h"

namespace kit = zephyn::kit;

namespace {

// Set in main before any page is built; the builders below read their pictures from it.
std::filesystem::path assets;
// Filled by states and connect_looks while they build their pages. It holds widgets of both
// windows, so main picks out those of the window it is shooting.
std::vector<QWidget*> focus_column;  // only one widget of a window has the focus at a time, so each is shot in turn

// The result has no parent, which makes it a window of its own, hidden until main shows it.
// Filling the background matters for the saved pictures.
QWidget* window(int width, int height, const QString& title) {
    auto* result = new QWidget;
    result->setWindowTitle(title);
    result->setFixedSize(width, height);
    result->setAutoFillBackground(true);
    return result;
}

// The real login screen, over an accounts service that nothing answers at, so that a sign-in fails quickly.
zephyn::LoginScreen* login(zephyn::AuthManager& auth, const zephyn::Folders& folders) {
    zephyn::LoginOptions options;
    options.assets_dir = assets;
    // The callback does nothing: the gallery has no main window to go on to after a sign-in.
    auto* screen = new zephyn::LoginScreen{auth, folders, [] {}, options};
    screen->setWindowTitle("Zephyn VPN");
    screen->setFixedSize(kit::metric::login_width, kit::metric::login_height);
    screen->setAutoFillBackground(true);
    screen->show_form();
    return screen;
}

// The tray's picture, plain and with the connected badge, at the sizes the notification area uses, on the light and
// the dark task bar.
QWidget* tray_pictures() {
    QWidget* page = window(560, 200, "Tray");
    auto* grid = new QGridLayout{page};
    int column = 0;
    // Four sizes with two pictures each make eight columns; at 60 pixels a cell they take 480 of
    // the page's 560.
    for (const int size : {16, 24, 32, 48}) {
        // The picture the tray keeps for this size, as it shows it.
        const QImage plain = zephyn::read_icon_picture(assets / "icons" / "zephyn.ico", size);
        // fromRgba keeps the alpha of the colour value, which QColor's own constructor from the
        // same number would drop.
        const QImage badged = zephyn::make_badged(plain, QColor::fromRgba(zephyn::TrayIcon::BADGE_COLOUR));
        for (const QImage* image : std::initializer_list<const QImage*>{&plain, &badged}) {
            for (const QColor& bar : {QColor{0x20, 0x20, 0x20}, QColor{0xF0, 0xF0, 0xF0}}) {
                auto* shown = new QLabel;
                // A label paints its palette's window colour only with this switched on; without
                // it the bar's colour would not show.
                shown->setAutoFillBackground(true);
                QPalette palette = shown->palette();
                palette.setColor(QPalette::Window, bar);
                shown->setPalette(palette);
                // Brings the picture to the size being shown, in case the one that was read has
                // other dimensions.
                QPixmap pixmap =
                    QPixmap::fromImage(image->scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                shown->setPixmap(pixmap);
                shown->setAlignment(Qt::AlignCenter);
                shown->setFixedSize(60, 60);
                // Row 0 is the dark bar and row 1 the light one. The column moves on only after
                // both, so a picture stands above itself.
                grid->addWidget(shown, bar == QColor{0x20, 0x20, 0x20} ? 0 : 1, column);
            }
            ++column;
        }
    }
    return page;
}

kit::Option country(const QString& code, const QString& name, double load, bool connected = false) {
    kit::Option option;
    option.key = code;
    option.text = name;
    option.flag = kit::flag_image(assets, code);
    option.flag_marked = connected;
    option.badge = connected ? QStringLiteral("◆ CONNECTED") : QString{};
    option.load = load;
    // The higher threshold has to be asked first, as 0.93 passes both. With the loads used below,
    // 0.93 gets load_high, 0.72 gets amber and 0.35 gets accent.
    option.load_colour = load >= 0.9 ? kit::colour::load_high : load >= 0.7 ? kit::colour::amber : kit::colour::accent;
    return option;
}

QWidget* pref_row(const QString& title, const QString& subtitle, QWidget* control) {
    // The stretch takes the spare width, so controls of different widths all end at the card's
    // right edge.
    return kit::row({kit::column({kit::label(title, kit::style::row_title), kit::spacer(2),
                                  kit::label(subtitle, kit::style::secondary)}),
                     kit::stretch(), control});
}

QWidget* banner() {
    // The card starts empty and gets its single row through its layout further down, once the
    // button has its colours.
    auto* result = kit::card({}, {kit::colour::accent, Qt::transparent, 10, QMargins{14, 6, 6, 6}, 0});
    auto* message = kit::label("Version 0.3.0 is available.",
                               {kit::type::body_small, kit::type::semi_bold, kit::colour::on_accent});
    auto* update = new kit::Button{"Update", kit::Variant::text};
    // Transparent, so that the card's accent fill shows through and the text needs the matching
    // on_accent colour.
    update->set_colours(Qt::transparent, kit::colour::on_accent);
    update->setFont(kit::font(kit::type::body_small, kit::type::bold));
    update->setFixedHeight(32);
    result->layout()->addWidget(
        kit::row({new kit::IconView{kit::glyph::system_update, 18, kit::colour::on_accent}, message, kit::stretch(),
                  update, new kit::IconButton{kit::glyph::close, "Dismiss", kit::colour::on_accent, 16}}));
    return result;
}

// Hands the country picker back through the parameter, because main later focuses it and opens its
// list.
QWidget* connection_page(kit::Picker*& picker) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout{page};
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(banner());

    auto* mode = new kit::SegmentedButton{
        {{"Split tunnel", kit::glyph::folder}, {"Full VPN", kit::glyph::public_globe}}, "Connection mode"};
    auto* pool = new kit::SegmentedButton{{{"General"}, {"Private IP"}, {"Residential"}}, "Pool"};
    // Index 2 is "Residential"; it shows how one disabled segment looks beside enabled ones.
    pool->set_segment_enabled(2, false);
    picker = new kit::Picker{"Country"};
    // The loads cover the three colours of the load display and an empty one, one country is
    // marked as connected, and the last name is too long for the fixed width set below.
    picker->set_options({country("DE", "Alemanha", 0.35, true), country("FR", "França", 0.72),
                         country("GB", "Reino Unido", 0.93), country("US", "Estados Unidos", 0.1),
                         country("JP", "Japão", 0.0),
                         country("XX", "A country whose name is far too long to fit", 0.5)});
    picker->set_current(0);
    picker->setFixedWidth(420);

    auto* buttons =
        kit::row({new kit::Button{"Connect"}, new kit::Button{"Request", kit::Variant::outlined},
                  new kit::Button{"Logout", kit::Variant::tonal}, new kit::Button{"Cancel", kit::Variant::text},
                  [] {
                      // The lambdas are called on the spot. They make it possible to build a
                      // button, call a setter that returns nothing and still pass the button
                      // within the list.
                      auto* b = new kit::Button{"Disabled"};
                      b->setEnabled(false);
                      return b;
                  }(),
                  [] {
                      auto* b = new kit::Button{"Testing…", kit::Variant::filled};
                      b->set_busy(true);
                      return b;
                  }(),
                  [] {
                      auto* b = new kit::Button{"Add app", kit::Variant::outlined};
                      b->set_icon_glyph(kit::glyph::add);
                      return b;
                  }(),
                  kit::stretch(), new kit::IconButton{kit::glyph::refresh, "Refresh"},
                  new kit::IconButton{kit::glyph::delete_outline, "Remove", kit::colour::danger}});

    auto* bar_low = new kit::ProgressBar{8};
    // Values run from 0 to 1 and match the labels beside the bars: 0.42 for 4.2 of 10 GB, 0.96 for
    // 96 %.
    bar_low->set_value(0.42);
    auto* bar_high = new kit::ProgressBar{8};
    bar_high->set_value(0.96);
    bar_high->set_colours(kit::colour::danger);

    // One look shared by the two protection chips, so a change here alters both; the two chips
    // after them use the default look and one of their own.
    kit::ChipLook quiet;
    quiet.content = kit::colour::text;
    quiet.fill = kit::colour::raised;
    quiet.border = kit::colour::border;
    quiet.glyph = kit::colour::accent;
    quiet.pixels = kit::type::body_small;
    quiet.weight = kit::type::medium;
    quiet.radius = kit::metric::radius_chip;
    quiet.padding = QMargins{10, 8, 10, 8};
    auto* kill = new kit::Chip{"Kill Switch · ALWAYS ON", quiet, kit::glyph::verified_user};
    // The tooltip holds markup, so it also shows how bold text comes out.
    kit::set_tooltip(*kill, "If the VPN drops, <b>listed apps</b> lose internet immediately.");
    auto* chips = kit::row(
        {kill, new kit::Chip{"Auto-reconnect · ON", quiet, kit::glyph::verified_user}, new kit::Chip{"◆ CONNECTED"},
         new kit::Chip{"COMING SOON", {kit::colour::faint, kit::colour::raised, kit::colour::border}}, kit::stretch()},
        10);

    auto* autostart = new kit::Switch{"Auto-start with Windows"};
    autostart->setChecked(true);
    auto* autoconnect = new kit::Switch{"Auto-connect VPN"};
    auto* locked = new kit::Switch{"Locked"};
    locked->setEnabled(false);
    auto* language = new kit::Picker{"Language"};
    std::vector<kit::Option> languages;
    languages.reserve(zephyn::AVAILABLE_LANGUAGES.size());
    // Follows the program's own list, so a language added there turns up here without a change.
    for (const std::string_view code : zephyn::AVAILABLE_LANGUAGES) {
        languages.push_back({.key = kit::qt(code), .text = kit::qt(zephyn::LANGUAGE_NAMES[code])});
    }
    language->set_options(std::move(languages));
    // An index into the options just set, so it comes after them.
    language->set_current(0);
    language->setFixedWidth(200);

    layout->addWidget(kit::row({mode, pool, kit::stretch()}, 12));
    layout->addWidget(kit::row({picker, kit::stretch()}));
    layout->addWidget(buttons);
    layout->addWidget(kit::section_title("Protection"));
    layout->addWidget(chips);
    layout->addWidget(kit::card({kit::section_title("Preferences"),
                                 pref_row("Auto-start with Windows", "Zephyn starts when you sign in", autostart),
                                 kit::divider(), pref_row("Auto-connect VPN", "Off: connect by hand", autoconnect),
                                 kit::divider(), pref_row("Kill switch", "Managed by your organisation", locked),
                                 kit::divider(), pref_row("Language", "Interface language", language)}));
    auto* traffic = kit::card({kit::row({kit::label("Traffic", kit::style::row_title), kit::stretch(),
                                         kit::label("4.2 GB of 10 GB", kit::style::secondary)}),
                               bar_low,
                               kit::row({kit::label("Quota", kit::style::row_title), kit::stretch(),
                                         kit::label("96 %", {kit::type::small, 600, kit::colour::danger})}),
                               bar_high});
    auto* field = new kit::TextField{"Country (name or ISO code)", "e.g. South Korea or KR"};
    auto* disabled = new kit::TextField{"Disabled", "Not now"};
    disabled->setEnabled(false);
    layout->addWidget(kit::row({traffic, kit::column({field, disabled})}, 16));
    // Takes the height left over, so the rows above keep their natural height instead of spreading
    // out.
    layout->addStretch(1);
    return page;
}

// Gives back the picker and the tabs, which main needs for the keyboard focus shots.
QWidget* main_window(kit::Picker*& picker, kit::Tabs*& tabs) {
    QWidget* page = window(kit::metric::main_width, kit::metric::main_height, "Zephyn VPN");
    auto* layout = new QVBoxLayout{page};
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = kit::row({new kit::IconView{kit::glyph::security, 36, kit::colour::accent},
                             kit::label("Zephyn VPN", kit::style::headline), kit::stretch()},
                            10);
    header->setContentsMargins(20, 10, 20, 10);
    header->setFixedHeight(78);
    layout->addWidget(header);
    tabs = new kit::Tabs{"Main tabs"};
    tabs->add("Connection", connection_page(picker));
    // These tabs hold nothing but their name; they are there to fill the tab bar.
    for (const char* name : {"Speedtest", "Add-ons", "Subscription", "Private IP", "Settings", "About"}) {
        tabs->add(name, kit::column({kit::label(name, kit::style::title)}), true);
    }
    layout->addWidget(tabs, 1);
    return page;
}

// Lets the event loop lay out and paint for a while.
void pause(int milliseconds) {
    // A nested event loop rather than a sleep, because layouts, painting and animations advance
    // only while events are handled. The timer fires once and ends the loop.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(milliseconds);
    loop.exec();
}

// Each control in its looks: rest, hover, keyboard focus, pressed, disabled.
QWidget* states() {
    QWidget* page = window(kit::metric::main_width, 330, "States");
    auto* grid = new QGridLayout{page};
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(14);
    const QStringList looks{"rest", "hover", "focus", "pressed", "disabled"};
    for (int column = 0; column < looks.size(); ++column) {
        // Row 0 holds the headings and column 0 the names, so the controls start one further in
        // each direction.
        grid->addWidget(kit::label(looks[column], kit::style::secondary), 0, column + 1);
    }
    // Puts a control into a look without a mouse or keyboard. Hover and pressed are set directly
    // on the widget, which keeps them while the others are drawn. Focus cannot be held by several
    // widgets, so those are only noted for main. State 0 leaves the control as it is.
    const auto look = [](QWidget* widget, int state) {
        if (state == 1) widget->setAttribute(Qt::WA_UnderMouse);
        if (state == 2) focus_column.push_back(widget);
        if (state == 3) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setDown(true);
        }
        if (state == 4) widget->setEnabled(false);
        return widget;
    };
    using Make = std::function<QWidget*()>;
    // Holds functions that make a control, not the controls themselves: a widget can sit in one
    // cell only, and a row needs a new one for each of its five looks.
    const std::vector<std::pair<QString, Make>> rows{
        {"filled", [] { return new kit::Button{"Connect"}; }},
        {"outlined",
         [] {
             return new kit::Button{"Request", kit::Variant::outlined};
         }},
        {"tonal",
         [] {
             return new kit::Button{"Logout", kit::Variant::tonal};
         }},
        {"switch",
         [] {
             auto* toggle = new kit::Switch{"Switch"};
             toggle->setChecked(true);
             return toggle;
         }},
        {"link", [] { return new kit::LinkButton{"Create one →"}; }},
    };
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        grid->addWidget(kit::label(rows[row].first, kit::style::secondary), row + 1, 0);
        for (int state = 0; state < looks.size(); ++state) {
            QWidget* widget = rows[row].second();
            // Aligned left, so the control keeps its natural width instead of filling the cell.
            grid->addWidget(widget, row + 1, state + 1, Qt::AlignLeft);
            look(widget, state);
        }
    }
    return page;
}

// The connect button in each of its looks, then hovered, focused and disabled; and the map with both pins and the
// beam, as the Connection tab shows them.
QWidget* connect_looks() {
    using Look = kit::ConnectButton::Look;
    QWidget* page = window(kit::metric::main_width, 1180, "Connect");
    auto* grid = new QGridLayout{page};
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setSpacing(8);
    // The name is more than a caption: the loop below compares it to choose the flag and the
    // state, so renaming an entry here also changes how its button is drawn.
    const std::vector<std::tuple<Look, QString, QString>> looks{{Look::idle, "idle", ""},
                                                                {Look::opening, "opening", "Alemanha"},
                                                                {Look::connected, "connected", "Alemanha"},
                                                                {Look::degraded, "degraded", "Alemanha"},
                                                                {Look::closing, "closing", ""},
                                                                {Look::switching, "switching", "França"},
                                                                {Look::reconnecting, "reconnecting", "Alemanha"},
                                                                {Look::connected, "disabled", "Alemanha"},
                                                                {Look::idle, "hover", ""},
                                                                {Look::connected, "focus", "Estados Unidos da América"},
                                                                {Look::opening, "pressed", ""}};
    for (int index = 0; index < static_cast<int>(looks.size()); ++index) {
        const auto& [look, name, country] = looks[index];
        auto* button = new kit::ConnectButton;
        button->set_look(look);
        // Each button gets a flag, even those whose look has no country name: "us" for the focused
        // one, "fr" for the switching one, "de" for the rest.
        button->set_flag(kit::round_flag_image(assets, name == "focus" ? "us" : name == "switching" ? "fr" : "de"));
        button->set_center_text(country);
        if (name == "disabled") button->setEnabled(false);
        if (name == "hover") button->setAttribute(Qt::WA_UnderMouse);
        if (name == "focus") focus_column.push_back(button);
        if (name == "pressed") button->setDown(true);
        // Four to a row: index 10, the last, lands in row 2, column 2.
        grid->addWidget(kit::column({button, kit::label(name, kit::style::secondary)}), index / 4, index % 4,
                        Qt::AlignCenter);
    }
    auto* map = new kit::WorldMap{assets};
    map->set_origin(zephyn::kit::LatLng{-23.55, -46.63}, "BR · 189.6.12.40");
    map->set_destination(zephyn::main_window::country_position("DE"), "DE · 185.213.0.12");
    // Row 3 spans all four columns. The buttons may fill rows 0 to 2, twelve in all; a thirteenth
    // would land on the map, which would then have to move down.
    grid->addWidget(map, 3, 0, 1, 4, Qt::AlignCenter);
    return page;
}

// Built to be pictured over the login screen, the narrower of the two windows. The text runs over
// several lines and the amber message stands under the fields, so the panel is seen at its
// fullest.
void open_request_dialog(QWidget& page) {
    auto* country = new kit::TextField{"Country (name or ISO code)", "e.g. South Korea or KR"};
    country->set_max_length(80);
    auto* note = new kit::TextField{"Additional info", "Optional notes", kit::TextField::Kind::multiline};
    // Three lines, to show the multiline field with more than one in use.
    note->set_text("Please a Seoul address;\nfor a game server.\nThanks!");
    auto* content = kit::column({kit::label("A dedicated IP just for you. We provision it manually and deliver within "
                                            "24/48h.",
                                            {kit::type::body_small, 400, kit::colour::muted}, true),
                                 kit::spacer(10), country, note,
                                 kit::label("Enter a country.", {kit::type::small, 400, kit::colour::amber})});
    auto* dialog = new kit::Dialog{page, {"Request a private IP"}, content};
    dialog->set_fill(kit::colour::raised);
    dialog->set_panel_width(340);
    dialog->set_closes_on_escape(true);
    auto* cancel = new kit::Button{"Cancel", kit::Variant::text};
    cancel->set_colours(Qt::transparent, kit::colour::muted);
    auto* submit = new kit::Button{"Submit request"};
    submit->setFixedHeight(40);
    dialog->add_action(cancel);
    dialog->add_action(submit);
    dialog->open();
}

void save(QWidget& widget, const QString& folder, const QString& name) {
    // grab draws the widget into a picture itself, so it does not matter whether another window
    // covers it on the screen.
    widget.grab().save(folder + '/' + name + ".png");
}

// The caller decides whether Escape closes the dialog; both buttons close it in either case.
void open_dialog(QWidget& page, bool escape) {
    auto* body = kit::label(
        "This version (0.2.11) is no longer supported. Install version 0.3.0 or later to keep "
        "connecting.",
        {kit::type::body, 400, kit::colour::soft_text}, true);
    auto* dialog = new kit::Dialog{page, {"Update required", kit::glyph::system_update}, body};
    dialog->set_panel_width(400);
    dialog->set_closes_on_escape(escape);
    auto* later = new kit::Button{"Later", kit::Variant::text};
    later->set_colours(Qt::transparent, kit::colour::muted);
    auto* download = new kit::Button{"Download update"};
    // The dialog is the receiver, so Qt drops the connection when the dialog is destroyed.
    QObject::connect(later, &QAbstractButton::clicked, dialog, &kit::Dialog::close_dialog);
    QObject::connect(download, &QAbstractButton::clicked, dialog, &kit::Dialog::close_dialog);
    dialog->add_action(later);
    dialog->add_action(download);
    dialog->open();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before the first widget or pixmap, and applicationDirPath below needs it as
    // well.
    QApplication application{argc, argv};
    assets = std::filesystem::path{QCoreApplication::applicationDirPath().toStdString()} / "assets";
    kit::apply_theme(application, assets);

    // The accounts and the remembered password live in a folder of their own for as long as the gallery runs.
    const QTemporaryDir user;
    // Set before the folders are made and the password is stored, so that code which asks for the
    // configuration folder finds the temporary one and not the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(user.path() + "/config"));
    const std::filesystem::path user_dir{user.path().toStdString()};
    const zephyn::Folders folders =
        zephyn::Folders::create(user_dir / "Program Files", user_dir / "AppData", user_dir / "ProgramData");
    zephyn::AuthManager auth{zephyn::get_http_client(),
                             zephyn::get_clock(),
                             zephyn::get_process_runner(),
                             {"http://127.0.0.1:9", "gallery", user_dir / "AppData"}};
    // Stored before the screens are built: the busy screen is submitted later without anything
    // being typed into it here.
    zephyn::credentials_store::save(folders, "someone@example.org", "hunter2-hunter2");
    zephyn::LoginScreen* signin = login(auth, folders);
    zephyn::LoginScreen* busy = login(auth, folders);
    zephyn::LoginScreen* signup = login(auth, folders);
    // Switches to signing up first, as the confirmation field belongs to that mode. The two
    // passwords differ, so the picture shows a submit whose confirmation does not match.
    signup->mode_toggle()->click();
    signup->email_field()->set_text("someone@example.org");
    signup->password_field()->set_text("secret-one");
    signup->password_confirm_field()->set_text("secret-two");
    signup->submit_button()->click();
    kit::Picker* picker = nullptr;
    kit::Tabs* tabs = nullptr;
    QWidget* main = main_window(picker, tabs);
    QWidget* looks = states();
    QWidget* tray = tray_pictures();
    QWidget* connect = connect_looks();
    // All windows are shown, even when just saving: they need a layout before they are grabbed,
    // and a hidden window cannot take the focus.
    for (QWidget* shown : std::initializer_list<QWidget*>{signin, busy, signup, main, looks, tray, connect})
        shown->show();
    auto* snacks = new kit::SnackQueue{*main};

    // Without a folder the windows stay open to be tried by hand, until the last one is closed.
    if (argc < 2) {
        snacks->show("Connected to Alemanha");
        snacks->show("A <b>second</b> message waits its turn");
        // Two messages at once show that the second is held back until the first has gone.
        return QApplication::exec();
    }

    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir{}.mkpath(folder);
    // Gives the new windows time for their first layout and painting before any of them is
    // grabbed.
    pause(300);
    save(*signin, folder, "login");
    save(*signup, folder, "login-signup");
    busy->submit_button()->click();
    // Grabbed straight after the click, with no pause between: once events are handled, the failed
    // answer could replace the busy look.
    save(*busy, folder, "login-busy");
    // Long enough for the refused connection to come back and the error to be shown.
    pause(1000);
    save(*busy, folder, "login-failed");
    save(*main, folder, "main");
    save(*tray, folder, "tray");
    // The reason counts: with a focus that came by Tab, controls can show their keyboard ring.
    picker->setFocus(Qt::TabFocusReason);
    picker->open_list();
    pause(200);
    // There may be no open list, so the pointer is checked. The list is saved as a widget of its
    // own, then closed so it does not hang over the later shots.
    if (QWidget* list = picker->list()) {
        save(*list, folder, "picker-list");
        list->close();
    }
    // The next picture combines three things: the focused tab bar, a snack bar message and the
    // dialog over them.
    tabs->bar()->setFocus(Qt::TabFocusReason);
    snacks->show("Connected to Alemanha · 185.213.0.12");
    open_dialog(*main, false);
    pause(200);
    save(*main, folder, "main-dialog");
    // Closed again so that the main window is free of it from here on.
    kit::close_top_dialog(*main);
    open_request_dialog(*signin);
    pause(200);
    save(*signin, folder, "login-dialog");
    // Widgets get the keyboard focus only in the active window, so this comes before the focus
    // shots.
    looks->activateWindow();
    pause(100);
    // The base picture shows every control; the loop then pastes the focused ones over it one by
    // one, which gives a picture with several focused controls that the screen itself can never
    // show.
    QPixmap composite = looks->grab();
    {
        // The inner block ends the painter before the picture is saved; a pixmap should not be
        // used while a painter still works on it.
        QPainter painter{&composite};
        for (QWidget* widget : focus_column) {
            if (widget->window() != looks) continue;
            widget->setFocus(Qt::TabFocusReason);
            // Time for the focus ring to be painted before the widget is grabbed.
            pause(20);
            // geometry is relative to the parent. These controls sit directly on the page, so it
            // is also their place in the window.
            painter.drawPixmap(widget->geometry().topLeft(), looks->grab(widget->geometry()));
        }
    }
    composite.save(folder + "/states.png");
    connect->activateWindow();
    pause(100);
    QPixmap connect_shot = connect->grab();
    {
        QPainter painter{&connect_shot};
        for (QWidget* widget : focus_column) {
            if (widget->window() != connect) continue;
            widget->setFocus(Qt::TabFocusReason);
            pause(20);
            // Here the button sits inside a column with its caption, so its own geometry would be
            // relative to that column; mapTo turns its corner into the window's coordinates.
            const QRect area{widget->mapTo(connect, QPoint{0, 0}), widget->size()};
            painter.drawPixmap(area.topLeft(), connect->grab(area));
        }
    }
    connect_shot.save(folder + "/connect.png");
    // The map once more in a picture of its own, found by its type because connect_looks returns
    // just the page.
    if (auto* map = connect->findChild<kit::WorldMap*>()) save(*map, folder, "map");

    // The icon itself, where a tray host runs: connected, as the screen shows it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Lives until the end of this block, so the icon has to be pictured before then.
        zephyn::TrayIcon live{assets / "icons" / "zephyn.ico"};
        live.start();
        live.set_state(true);
        // The tray host is another program and needs a moment to take in the icon and draw it.
        pause(1500);
        QScreen* screen = QGuiApplication::primaryScreen();
        // The lowest 64 pixels over the full width, counted from the screen's own corner: on a
        // screen of 1920 by 1080 that is the strip from y = 1016. A task bar at another edge would
        // not be in it.
        const QRect bottom{0, screen->geometry().height() - 64, screen->geometry().width(), 64};
        // Window 0 stands for the whole screen. Unlike grab, this takes what is really displayed,
        // which is needed as the tray host draws the icon.
        screen->grabWindow(0, bottom.x(), bottom.y(), bottom.width(), bottom.height()).save(folder + "/tray-live.png");
    }
    return 0;
}
