#include <QBoxLayout>
#include <QDesktopServices>
#include <QUrl>

#include "config/settings.h"
#include "i18n/i18n.h"
#include "ui/shell/constants.h"
#include "ui/tabs/settings_view.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

/// Wide enough for the logo and a privacy statement of a few lines, narrow enough to read as one column.
constexpr int COLUMN_WIDTH = 560;
/// The logo fills a box of some 300 by 116.
constexpr int LOGO_HEIGHT = 96;

kit::Label* centred(const QString& text, const kit::TextStyle& style) {
    kit::Label* label = kit::label(text, style, true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QWidget* feature_line(const QString& text) {
    return kit::row({new kit::IconView{kit::glyph::dot, 6, kit::colour::accent},
                     kit::label(text, {kit::type::body_small, kit::type::regular, kit::colour::text})},
                    8);
}

QWidget* privacy_card() {
    auto* statement = kit::label(kit::tr_text("ABOUT_PRIVACY_STATEMENT"), kit::style::secondary, true);
    statement->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout{content};
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new kit::IconView{kit::glyph::security, 16, kit::colour::accent}, 0, Qt::AlignTop);
    row->addWidget(statement, 1);
    return kit::card({content}, {.radius = 10, .padding = {12, 10, 12, 10}, .spacing = 0});
}

QWidget* dot() {
    return new kit::Label{QStringLiteral("·"), {kit::type::body_small, kit::type::regular, kit::colour::border}};
}

}  // namespace

QWidget* SettingsView::build_about_tab() {
    const auto web_link = [this](const QString& text, std::string_view path) {
        auto* link = new kit::LinkButton{text, kit::type::body_small};
        const std::string address = main_window::site_link(path);
        QObject::connect(link, &QAbstractButton::clicked, link, [this, address] { _services.open_url(address); });
        return link;
    };
    auto* support = new kit::LinkButton{kit::tr_text("ABOUT_SUPPORT"), kit::type::body_small};
    QObject::connect(support, &QAbstractButton::clicked, support, [] {
        QDesktopServices::openUrl(QUrl{QStringLiteral("mailto:") + kit::qt(ZEPHYN_SUPPORT_EMAIL)});
    });
    const QString host = QUrl{kit::qt(ZEPHYN_SITE_BASE)}.host();
    QWidget* links = kit::row(
        {web_link(host, ""), dot(), support, dot(), web_link(kit::tr_text("ABOUT_TERMS"), main_window::SITE_TERMS),
         web_link(kit::tr_text("ABOUT_PRIVACY"), main_window::SITE_PRIVACY)},
        2);

    auto* features = new QWidget;
    auto* feature_lines = new QVBoxLayout{features};
    feature_lines->setContentsMargins(0, 0, 0, 0);
    feature_lines->setSpacing(6);
    for (const char* key :
         {"ABOUT_FEAT_COUNTRIES", "ABOUT_FEAT_SPLIT", "ABOUT_FEAT_KS", "ABOUT_FEAT_RECONNECT", "ABOUT_FEAT_LEAK"}) {
        feature_lines->addWidget(feature_line(kit::tr_text(key)));
    }

    auto* body = new QWidget;
    body->setMaximumWidth(COLUMN_WIDTH);
    auto* column = new QVBoxLayout{body};
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto centre = [column](QWidget* widget) { column->addWidget(widget, 0, Qt::AlignHCenter); };
    column->addSpacing(10);
    centre(new kit::Logo{_services.assets_dir, LOGO_HEIGHT});
    column->addWidget(centred(kit::tr_text("ABOUT_VERSION", {{"ver", APP_VERSION}}),
                              {kit::type::body_small, kit::type::regular, kit::colour::muted}));
    column->addSpacing(14);
    column->addWidget(centred(kit::tr_text("ABOUT_TAGLINE_1"), {15, kit::type::semi_bold, kit::colour::text}));
    column->addWidget(
        centred(kit::tr_text("ABOUT_TAGLINE_2"), {kit::type::body, kit::type::regular, kit::colour::muted}));
    column->addSpacing(16);
    column->addWidget(kit::divider());
    column->addSpacing(14);
    centre(features);
    column->addSpacing(14);
    column->addWidget(kit::divider());
    column->addSpacing(12);
    column->addWidget(privacy_card());
    column->addSpacing(16);
    centre(links);
    column->addSpacing(10);
    column->addWidget(centred(kit::tr_text("ABOUT_COPYRIGHT", {{"name", APP_NAME}}),
                              {kit::type::caption, kit::type::regular, kit::colour::faint}));

    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* tab = new QWidget;
    auto* root = new QHBoxLayout{tab};
    root->setContentsMargins(24, 10, 24, 20);
    root->addStretch();
    root->addWidget(body, 1, Qt::AlignTop);
    root->addStretch();
    return tab;
}

}  // namespace zephyn
