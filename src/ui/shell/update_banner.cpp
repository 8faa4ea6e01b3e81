#include "ui/shell/update_banner.h"

#include <QBoxLayout>

#include "config/settings.h"
#include "i18n/i18n.h"
#include "support/log.h"
#include "support/web_address.h"
#include "ui/shell/constants.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

/// What the banner's cyan surface carries.
const QColor INK{0x0A, 0x0E, 0x27};
const QColor DIALOG_FILL{0x0F, 0x15, 0x30};
const QColor BODY_TEXT{0xC8, 0xCC, 0xE5};

kit::Box banner_box() {
    kit::Box box;
    box.fill = kit::colour::accent;
    box.border = kit::colour::accent;
    box.radius = kit::metric::radius_field;
    box.padding = {14, 6, 6, 6};
    return box;
}

}  // namespace

std::string update_banner_message(const UpdateInfo& info) {
    return t(info.is_critical ? "UPDATE_BANNER_CRITICAL" : "UPDATE_BANNER_TEXT", {{"latest", info.latest}});
}

std::string update_link(const std::string& url) {
    return is_web_address(url) ? url : main_window::site_link(main_window::SITE_DOWNLOAD);
}

UpdateBanner::UpdateBanner(QWidget* parent)
    : kit::Surface{banner_box(), parent}, _message{new kit::Label{{}, {12, kit::type::semi_bold, INK}}} {
    _message->setWordWrap(true);
    auto* update = new kit::Button{kit::tr_text("UPDATE_BANNER_BTN"), kit::Variant::text};
    update->set_colours(Qt::transparent, INK);
    auto* dismiss = new kit::IconButton{kit::glyph::close, kit::tr_text("UPDATE_BANNER_DISMISS"), INK, 16};
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new kit::IconView{kit::glyph::system_update, 18, INK});
    line->addWidget(_message, 1);
    line->addWidget(update);
    line->addWidget(dismiss);
    static_cast<QBoxLayout*>(layout())->addLayout(line);
    connect(update, &QAbstractButton::clicked, this, &UpdateBanner::update_requested);
    connect(dismiss, &QAbstractButton::clicked, this, &QWidget::hide);
    hide();
}

void UpdateBanner::show_update(const UpdateInfo& info) {
    _message->setText(kit::qt(update_banner_message(info)));
    show();
}

void open_update_required_dialog(QWidget& window, Notices& notices, const std::string& min_supported,
                                 const std::function<void(const std::string& url)>& open_url) {
    try {
        const std::string body = t("UPDATE_REQ_BODY", {{"version", std::string{APP_VERSION}},
                                                       {"min", min_supported.empty() ? "—" : min_supported}});
        auto* dialog =
            new kit::Dialog{window,
                            {kit::tr_text("UPDATE_REQ_TITLE"), kit::glyph::system_update, kit::colour::accent},
                            kit::label(kit::qt(body), {13, kit::type::regular, BODY_TEXT}, true)};
        dialog->set_fill(DIALOG_FILL);
        dialog->set_radius(12);
        auto* later = new kit::Button{kit::tr_text("UPDATE_REQ_LATER"), kit::Variant::text};
        auto* download = new kit::Button{kit::tr_text("UPDATE_REQ_BTN")};
        dialog->add_action(later, kit::Dialog::Role::cancel);
        dialog->add_action(download, kit::Dialog::Role::default_choice);
        QObject::connect(later, &QAbstractButton::clicked, dialog, &kit::Dialog::close_dialog);
        QObject::connect(download, &QAbstractButton::clicked, dialog, [dialog, open_url] {
            dialog->close_dialog();
            open_url(main_window::site_link(main_window::SITE_DOWNLOAD));
        });
        notices.open(*dialog);
    } catch (const std::exception&) {
        logger.exception("Could not show update-required dialog");
        notices.snacks().show(kit::tr_text("UPDATE_REQ_TITLE"));
    }
}

}  // namespace zephyn
