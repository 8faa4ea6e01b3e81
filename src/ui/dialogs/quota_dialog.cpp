#include "ui/dialogs/quota_dialog.h"

#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

constexpr int PANEL_WIDTH = 420;

}  // namespace

kit::Dialog* make_quota_dialog(QWidget& window, std::function<void()> upgrade) {
    auto* body = kit::label(QStringLiteral("Usaste os 2 GB do plano Free este mês, por isso a ligação está bloqueada. "
                                           "Faz upgrade para Pro (tráfego ilimitado) para continuares, ou espera pela "
                                           "renovação mensal."),
                            {kit::type::body, kit::type::regular, kit::colour::soft_text}, true);
    auto* dialog =
        new kit::Dialog{window, {QStringLiteral("Quota Free atingida"), kit::glyph::speed, kit::colour::danger}, body};
    dialog->set_radius(kit::metric::radius_card);
    dialog->set_panel_width(PANEL_WIDTH);

    auto* later = new kit::Button{QStringLiteral("Mais tarde"), kit::Variant::text};
    later->set_colours(Qt::transparent, kit::colour::muted);
    auto* upgrade_button = new kit::Button{QStringLiteral("Upgrade para Pro")};
    QObject::connect(later, &QAbstractButton::clicked, dialog, &kit::Dialog::close_dialog);
    // Closed first, so that the browser comes up over a window that no longer asks anything.
    QObject::connect(upgrade_button, &QAbstractButton::clicked, dialog, [dialog, upgrade = std::move(upgrade)] {
        dialog->close_dialog();
        upgrade();
    });
    dialog->add_action(later, kit::Dialog::Role::cancel);
    dialog->add_action(upgrade_button, kit::Dialog::Role::default_choice);
    return dialog;
}

}  // namespace zephyn
