#include <QBoxLayout>

#include "i18n/i18n.h"
#include "ui/shell/constants.h"
#include "ui/tabs/settings_view.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/indicator.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

// What each card's icon shows.

/// One offer of the catalogue. A card with a link to buy it shows its price and a button; one that is coming soon
/// shows a badge instead.
struct Addon {
    char16_t glyph;
    QColor colour;
    const char* title;
    const char* description;
    const char* price = nullptr;
    const char* button = nullptr;
    std::string_view site_path = {};
};

QWidget* icon_box(char16_t glyph, const QColor& colour) {
    kit::Surface* box = kit::card({new kit::IconView{glyph, 24, colour}}, {.fill = kit::faded(colour, 0.1),
                                                                           .border = Qt::transparent,
                                                                           .radius = 10,
                                                                           .padding = {8, 8, 8, 8},
                                                                           .spacing = 0});
    box->setFixedSize(40, 40);
    return box;
}

}  // namespace

QWidget* SettingsView::build_addons_tab() {
    const auto card = [this](const Addon& addon) -> QWidget* {
        auto* title =
            new kit::Label{kit::tr_text(addon.title), {kit::type::input, kit::type::semi_bold, kit::colour::text}};
        QWidget* text = kit::column(
            {title, kit::label(kit::tr_text(addon.description), kit::style::secondary, true),
             addon.price == nullptr ? nullptr
                                    : new kit::Label{kit::tr_text(addon.price),
                                                     {kit::type::body_small, kit::type::bold, kit::colour::accent}}},
            2);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

        QWidget* action = nullptr;
        if (addon.site_path.empty()) {
            action = new kit::Chip{kit::tr_text("ADDONS_COMING_SOON"),
                                   {.content = kit::colour::faint,
                                    .fill = kit::colour::raised,
                                    .border = kit::colour::border,
                                    .weight = kit::type::semi_bold,
                                    .radius = 10,
                                    .padding = {10, 4, 10, 4}}};
        } else {
            auto* button = new kit::Button{kit::tr_text(addon.button)};
            button->set_radius(18);
            button->setFixedSize(130, 36);
            const std::string link = main_window::site_link(addon.site_path);
            QObject::connect(button, &QAbstractButton::clicked, button, [this, link] { _services.open_url(link); });
            action = button;
        }
        return kit::card({kit::row({icon_box(addon.glyph, addon.colour), kit::gap(4), text, action}, 10)},
                         {.radius = kit::metric::radius_card, .padding = {14, 12, 14, 12}, .spacing = 0});
    };

    auto* heading = new kit::Label{kit::tr_text("ADDONS_TITLE"), {18, kit::type::semi_bold, kit::colour::text}};
    heading->setAlignment(Qt::AlignHCenter);
    kit::Label* intro = kit::label(kit::tr_text("ADDONS_INTRO"), kit::style::secondary, true);
    intro->setAlignment(Qt::AlignHCenter);

    auto* tab = new QWidget;
    auto* column = new QVBoxLayout{tab};
    column->setContentsMargins(24, 14, 24, 20);
    column->setSpacing(10);
    for (QWidget* child : {
             kit::spacer(14),
             static_cast<QWidget*>(heading),
             static_cast<QWidget*>(intro),
             kit::spacer(18),
             card({kit::glyph::rocket_launch, kit::colour::accent, "ADDONS_PRO", "ADDONS_PRO_DESC", "ADDONS_PRICE_PRO",
                   "ADDONS_UPGRADE", main_window::SITE_PRICING}),
             kit::spacer(8),
             kit::divider(),
             kit::spacer(8),
             card({kit::glyph::block, kit::colour::amber, "ADDONS_BLOCK_ADS", "ADDONS_BLOCK_ADS_DESC"}),
             card({kit::glyph::shield_cross, kit::colour::danger, "ADDONS_BLOCK_MALICIOUS",
                   "ADDONS_BLOCK_MALICIOUS_DESC"}),
             card({kit::glyph::visibility_off, kit::colour::violet, "ADDONS_BLOCK_TRACKERS",
                   "ADDONS_BLOCK_TRACKERS_DESC"}),
             kit::spacer(8),
             kit::divider(),
             kit::spacer(8),
             card({kit::glyph::vpn_key, kit::colour::accent, "ADDONS_PRIVATE_IP", "ADDONS_PRIVATE_IP_DESC",
                   "ADDONS_PRICE_IP", "ADDONS_REQUEST_ACCESS", main_window::SITE_CHECKOUT_PRIVATE}),
             card({kit::glyph::public_globe, kit::colour::accent, "ADDONS_RESIDENTIAL_POOL",
                   "ADDONS_RESIDENTIAL_POOL_DESC", "ADDONS_PRICE_RESIDENTIAL", "ADDONS_REQUEST_ACCESS",
                   main_window::SITE_CHECKOUT_RESIDENTIAL}),
         }) {
        column->addWidget(child);
    }
    column->addStretch();
    return tab;
}

}  // namespace zephyn
