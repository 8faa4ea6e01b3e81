#include "ui/tabs/subscription_tab.h"

#include <QBoxLayout>
#include <QPainter>

#include "i18n/i18n.h"
#include "ui/shell/constants.h"
#include "ui/tabs/plan_looks.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/indicator.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn {

namespace {

constexpr int BUTTON_HEIGHT = 38;
constexpr int BUTTON_RADIUS = 20;

kit::Label* heading(std::string_view key) {
    return kit::label(kit::tr_text(key), {kit::type::small, kit::type::semi_bold, kit::colour::muted});
}

kit::Button* site_button(std::string_view key, kit::Variant variant, char16_t glyph) {
    auto* button = new kit::Button{kit::tr_text(key), variant};
    button->set_icon_glyph(glyph);
    button->setFixedHeight(BUTTON_HEIGHT);
    button->set_radius(BUTTON_RADIUS);
    button->setFont(
        kit::font(kit::type::body, variant == kit::Variant::filled ? kit::type::semi_bold : kit::type::medium));
    return button;
}

void set_bar(kit::ProgressBar& bar, QColor& kept, BarLevel level, double value) {
    kept = plan_look::of(level);
    bar.set_colours(kept, plan_look::track());
    bar.set_value(value);
}

}  // namespace

class PlanTint : public QWidget {
public:
    PlanTint(const QColor& fill, int radius, const QMargins& padding, QWidget* content) : _fill{fill}, _radius{radius} {
        auto* layout = new QHBoxLayout{this};
        layout->setContentsMargins(padding);
        layout->addWidget(content);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    void set_fill(const QColor& fill) {
        _fill = fill;
        update();
    }
    QColor fill() const { return _fill; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter{this};
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_fill);
        painter.drawRoundedRect(QRectF{rect()}, _radius, _radius);
    }

private:
    QColor _fill;
    int _radius;
};

SubscriptionTab::SubscriptionTab(std::function<void(std::string_view path)> open_site)
    : _open_site{std::move(open_site)} {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes straight to the buttons, and the area scrolls to the one that takes the focus.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(kit::tr_text("TAB_SUBSCRIPTION"));

    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, kit::colour::background);
    content->setPalette(palette);
    auto* column = new QVBoxLayout{content};
    column->setContentsMargins(24, 0, 24, 20);
    column->setSpacing(0);
    column->addWidget(kit::spacer(14));
    column->addWidget(_build_banner());
    column->addWidget(kit::spacer(8));
    column->addWidget(heading("SUB_SECTION_TITLE"));
    column->addWidget(kit::spacer(6));
    column->addWidget(_build_plan_card());
    column->addWidget(kit::spacer(16));
    column->addWidget(_build_buttons());
    column->addStretch(1);
    setWidget(content);
}

QWidget* SubscriptionTab::_build_banner() {
    _banner_text = kit::label({}, {kit::type::body_small, kit::type::semi_bold, kit::colour::on_accent});
    _renew = new kit::Button{kit::tr_text("SUB_RENEW_BTN"), kit::Variant::text};
    _renew->set_colours(Qt::transparent, kit::colour::on_accent);
    _renew->setFont(kit::font(kit::type::body_small, kit::type::bold));
    _renew->setFixedHeight(32);
    connect(_renew, &QAbstractButton::clicked, this, [this] { _open_site(main_window::SITE_ACCOUNT); });
    QWidget* line = kit::row({new kit::IconView{kit::glyph::notifications, 16, kit::colour::on_accent}, _banner_text,
                              kit::stretch(), _renew},
                             8);
    _banner = new PlanTint{kit::colour::warning, 8, {14, 10, 8, 10}, line};
    _banner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _banner->hide();
    return _banner;
}

QWidget* SubscriptionTab::_build_plan_card() {
    _badge_text = kit::label("FREE", {kit::type::caption, kit::type::bold, kit::colour::on_accent});
    _badge = new PlanTint{kit::colour::violet, 4, {8, 3, 8, 3}, _badge_text};
    _plan_name = kit::label("—", {18, kit::type::semi_bold, kit::colour::text});
    _plan_name->set_elided(true);
    _status = kit::label({}, {kit::type::body_small, kit::type::regular, kit::colour::success});
    _countdown =
        kit::label(kit::tr_text("MISC_LOADING"), {kit::type::body, kit::type::regular, kit::colour::muted}, true);
    _countdown_bar = new kit::ProgressBar{8};
    set_bar(*_countdown_bar, _countdown_colour, BarLevel::normal, 0.0);
    _auto_renew = kit::label({}, {kit::type::body_small, kit::type::regular, kit::colour::muted}, true);

    _traffic_bar = new kit::ProgressBar{8};
    set_bar(*_traffic_bar, _traffic_colour, BarLevel::normal, 0.0);
    _traffic_text = kit::label({}, {kit::type::body_small, kit::type::regular, kit::colour::muted}, true);
    _traffic = kit::column({kit::spacer(10), kit::divider(), kit::spacer(6), heading("SUB_TRAFFIC_TITLE"),
                            kit::spacer(6), _traffic_bar, kit::spacer(4), _traffic_text});
    _traffic->hide();

    _addons = kit::column({}, 6);

    QWidget* title = kit::row({_badge, _plan_name, _status}, 10);
    // The name takes the room there is and cuts itself short before it pushes the status out.
    static_cast<QBoxLayout*>(title->layout())->setStretchFactor(_plan_name, 1);
    return kit::card(
        {title, kit::spacer(14), _countdown, kit::spacer(6), _countdown_bar, kit::spacer(10), _auto_renew, _traffic,
         kit::spacer(10), kit::divider(), kit::spacer(8), heading("SUB_ADDONS_TITLE"), kit::spacer(8), _addons},
        {.spacing = 0});
}

QWidget* SubscriptionTab::_build_buttons() {
    _upgrade = site_button("SUB_UPGRADE_BTN", kit::Variant::filled, kit::glyph::upgrade);
    _manage = site_button("SUB_MANAGE_BTN", kit::Variant::outlined, kit::glyph::open_in_new);
    connect(_upgrade, &QAbstractButton::clicked, this, [this] { _open_site(main_window::SITE_PLANS); });
    connect(_manage, &QAbstractButton::clicked, this, [this] { _open_site(main_window::SITE_ACCOUNT); });
    return kit::row({_upgrade, _manage, kit::stretch()}, 8);
}

QWidget* SubscriptionTab::banner() const {
    return _banner;
}

QColor SubscriptionTab::badge_colour() const {
    return _badge->fill();
}

void SubscriptionTab::show_figures(const PlanFigures& figures) {
    plan_look::set_text(*_badge_text, figures.badge_text);
    _badge->set_fill(plan_look::of(figures.badge));
    plan_look::set_text(*_plan_name, figures.plan_name);
    plan_look::set_text(*_status, figures.status_text);
    _status->set_colour(plan_look::of(figures.status));

    plan_look::set_text(*_countdown, figures.countdown_text);
    set_bar(*_countdown_bar, _countdown_colour, figures.countdown_level, figures.countdown_bar);
    plan_look::set_text(*_banner_text, figures.banner_text);
    _banner->set_fill(plan_look::banner(figures.urgency));
    _banner->setVisible(!figures.banner_text.empty());

    plan_look::set_text(*_auto_renew, figures.auto_renew_text);
    _auto_renew->set_colour(figures.auto_renew ? kit::colour::success : kit::colour::muted);

    if (const auto& traffic = figures.traffic) {
        set_bar(*_traffic_bar, _traffic_colour, traffic->level, traffic->bar);
        plan_look::set_text(*_traffic_text, figures.usage_text);
    }
    _traffic->setVisible(figures.traffic.has_value());
    _show_addons(figures);
}

void SubscriptionTab::_show_addons(const PlanFigures& figures) {
    auto* rows = static_cast<QBoxLayout*>(_addons->layout());
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto add = [rows](std::string_view key) {
        rows->addWidget(
            kit::row({new kit::IconView{kit::glyph::check_circle, 14, kit::colour::success},
                      kit::label(kit::tr_text(key), {kit::type::body_small, kit::type::regular, kit::colour::text}),
                      kit::stretch()},
                     6));
    };
    if (figures.private_ip_addon) add("SUB_ADDON_IP");
    if (figures.residential_addon) add("SUB_ADDON_RESIDENTIAL");
    if (!figures.private_ip_addon && !figures.residential_addon) {
        rows->addWidget(
            kit::label(kit::tr_text("SUB_NO_ADDONS"), {kit::type::body_small, kit::type::regular, kit::colour::faint}));
    }
}

}  // namespace zephyn
