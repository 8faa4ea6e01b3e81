#include "ui/tabs/speedtest_view.h"

#include <QBoxLayout>

#include "config/settings.h"
#include "core/desktop/speed_test.h"
#include "i18n/i18n.h"
#include "support/cancel.h"
#include "support/log.h"
#include "support/text.h"
#include "support/thread.h"
#include "ui/tabs/speedtest_figures.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/scroll.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

constexpr int TITLE_PIXELS = 18;
constexpr int VALUE_PIXELS = 32;
constexpr int ICON_PIXELS = 16;
constexpr QSize BUTTON_SIZE{220, 44};
constexpr QSize CARD_SIZE{210, 96};
constexpr int CARD_GAP = 14;
const QString NO_VALUE = QStringLiteral("\u2014");

kit::Label* centred(kit::Label* label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

/// One result card: its icon and label over the value and its unit.
QWidget* metric_card(char16_t icon, const QColor& colour, const QString& label, kit::Label* value,
                     const QString& unit) {
    auto* heading = kit::row({new kit::IconView{icon, ICON_PIXELS, colour},
                              kit::label(label, {kit::type::small, kit::type::semi_bold, kit::colour::muted})},
                             6);
    auto* figure = new QWidget;
    auto* line = new QHBoxLayout{figure};
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(value, 0, Qt::AlignBottom);
    line->addWidget(kit::label(unit, {kit::type::body_small, kit::type::regular, kit::colour::muted}), 0,
                    Qt::AlignBottom);
    line->addStretch(1);
    kit::Surface* card = kit::card({heading, kit::spacer(4), figure}, {.padding = {14, 12, 14, 12}, .spacing = 0});
    card->setFixedSize(CARD_SIZE);
    card->setAccessibleName(label);
    return card;
}

kit::Label* value_text(const QColor& colour) {
    return kit::label(NO_VALUE, {VALUE_PIXELS, kit::type::bold, colour});
}

/// Sets a value control of the latest build, if there is one.
void show(const QPointer<kit::Label>& label, const std::string& text) {
    if (!label) return;
    label->setText(kit::qt(text));
    label->setAccessibleName(kit::qt(text));
}

void show_button(kit::Button& button, bool running) {
    button.setEnabled(!running);
    const QString label = kit::tr_text(running ? "SPEED_RUNNING" : "SPEED_START");
    button.setText(label);
    button.setAccessibleName(label);
}

}  // namespace

SpeedtestView::SpeedtestView(WindowServices& services) : _services{services} {}

SpeedtestView::~SpeedtestView() {
    _state->stop.request_stop();
}

QWidget* SpeedtestView::build_speedtest_tab() {
    Controls& controls = _state->controls;
    controls.button = new kit::Button{kit::tr_text("SPEED_START")};
    controls.button->setFixedSize(BUTTON_SIZE);
    controls.button->set_radius(BUTTON_SIZE.height() / 2);
    QObject::connect(controls.button, &QAbstractButton::clicked, controls.button, [this] { _on_click(); });
    controls.status = centred(
        kit::label(kit::tr_text("SPEED_IDLE"), {kit::type::body_small, kit::type::regular, kit::colour::muted}));
    controls.server = centred(kit::label({}, {kit::type::small, kit::type::regular, kit::colour::faint}));
    // Empty until a server is chosen, without the cards below moving when it fills.
    controls.server->setMinimumHeight(controls.server->fontMetrics().height());
    controls.download = value_text(kit::colour::accent);
    controls.upload = value_text(kit::colour::violet);
    controls.ping = value_text(kit::colour::text);
    // A run that goes on across a rebuild keeps its button from looking ready.
    if (_state->running) show_button(*controls.button, true);

    auto* title =
        centred(kit::label(kit::tr_text("SPEED_TITLE"), {TITLE_PIXELS, kit::type::semi_bold, kit::colour::text}));
    auto* hint = centred(kit::label(kit::tr_text("SPEED_HINT"), kit::style::secondary, true));
    auto* cards = kit::row({metric_card(kit::glyph::arrow_downward, kit::colour::accent, kit::tr_text("SPEED_DOWNLOAD"),
                                        controls.download, QStringLiteral("Mbps")),
                            metric_card(kit::glyph::arrow_upward, kit::colour::violet, kit::tr_text("SPEED_UPLOAD"),
                                        controls.upload, QStringLiteral("Mbps")),
                            metric_card(kit::glyph::network_ping, kit::colour::text, kit::tr_text("SPEED_PING"),
                                        controls.ping, QStringLiteral("ms"))},
                           CARD_GAP);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout{content};
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto add = [column](QWidget* widget, Qt::Alignment align = Qt::AlignHCenter) {
        column->addWidget(widget, 0, align);
    };
    add(kit::spacer(14), {});
    add(title, {});
    add(hint, {});
    add(kit::spacer(20), {});
    add(controls.button);
    add(kit::spacer(14), {});
    add(controls.status, {});
    add(kit::spacer(4), {});
    add(controls.server, {});
    add(kit::spacer(22), {});
    add(cards);
    column->addStretch(1);

    QWidget* scroll = kit::scroll_area(content, Qt::ScrollBarAsNeeded);

    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, kit::colour::background);
    root->setPalette(palette);
    auto* margins = new QVBoxLayout{root};
    margins->setContentsMargins(24, 14, 24, 20);
    margins->addWidget(scroll);
    return root;
}

void SpeedtestView::_on_click() {
    // One test-and-set, so that no two clicks start two runs.
    if (_state->running.exchange(true)) return;
    _set_running_ui(*_state, true, t("SPEED_FIND_SERVER"));
    for (const QPointer<kit::Label>* value :
         {&_state->controls.download, &_state->controls.upload, &_state->controls.ping}) {
        show(*value, NO_VALUE.toStdString());
    }
    show(_state->controls.server, "");
    start_thread("speedtest", [state = _state, &http = _services.http, &clock = _services.clock,
                               updates = _services.updates] { _run(state, http, clock, updates); });
}

void SpeedtestView::_run(const std::shared_ptr<State>& state, HttpClient& http, Clock& clock,
                         const PageUpdates::Address& updates) {
    const auto post = [&](std::function<void(State&)> change) {
        updates.update([state, change = std::move(change)] { change(*state); });
    };
    std::optional<std::string> failure;
    try {
        const std::stop_token stop = state->stop.get_token();
        SpeedTest client{http, clock, std::string{SPEEDTEST_SERVERS_URL}};
        const SpeedTestServer server = client.choose_best_server(stop);
        post([via = t("SPEED_VIA", {{"server", speedtest::server_label(server)}}),
              status = t("SPEED_MEASURE_DL")](State& shown) {
            show(shown.controls.server, via);
            show(shown.controls.status, status);
        });
        post([download = speedtest::format_mbps(client.measure_download(stop)),
              status = t("SPEED_MEASURE_UL")](State& shown) {
            show(shown.controls.download, download);
            show(shown.controls.status, status);
        });
        const std::string upload = speedtest::format_mbps(client.measure_upload(stop));
        post([upload, ping = speedtest::format_ping(client.ping_ms())](State& shown) {
            show(shown.controls.upload, upload);
            show(shown.controls.ping, ping);
        });
    } catch (const Cancelled&) {
        // The window is closing: nobody is left to tell.
        return;
    } catch (const std::exception& error) {
        logger.exception("Speedtest failed");
        failure = error.what();
    }
    const std::string message =
        failure ? t("SPEED_FAILED", {{"error", first_chars(*failure, speedtest::SHOWN_ERROR_CHARS)}}) : t("SPEED_DONE");
    // The flag clears as the end is shown, so that a new run never has its status overwritten by this one's end.
    post([message](State& shown) {
        _set_running_ui(shown, false, message);
        shown.running = false;
    });
}

void SpeedtestView::_set_running_ui(State& state, bool running, const std::string& status) {
    if (state.controls.button) show_button(*state.controls.button, running);
    show(state.controls.status, status);
}

}  // namespace zephyn
