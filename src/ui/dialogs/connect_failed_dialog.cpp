#include "ui/dialogs/connect_failed_dialog.h"

#include "i18n/i18n.h"
#include "ui/widgets/text.h"

namespace zephyn {

ConnectFailedDialog::ConnectFailedDialog(QWidget& window, const QString& country)
    : kit::Dialog{window, {kit::tr_text("CONN_FAILED_DLG_TITLE"), kit::glyph::error_outline, kit::colour::danger}},
      _close{new kit::Button{kit::tr_text("CONN_FAILED_DLG_CLOSE"), kit::Variant::text}},
      _other{new kit::Button{kit::tr_text("CONN_FAILED_DLG_RETRY"), kit::Variant::outlined}},
      _again{new kit::Button{kit::tr_text("CONN_FAILED_DLG_AGAIN")}} {
    set_content(kit::label(kit::tr_text("CONN_FAILED_DLG_BODY", {{"country", country.toStdString()}}),
                           {kit::type::body, kit::type::regular, kit::colour::soft_text}, true));
    set_panel_width(500);
    _close->set_colours(Qt::transparent, kit::colour::muted);
    add_action(_close, Role::cancel);
    add_action(_other);
    add_action(_again, Role::default_choice);
    connect(_close, &QAbstractButton::clicked, this, &ConnectFailedDialog::close_requested);
    connect(_again, &QAbstractButton::clicked, this, &ConnectFailedDialog::again_requested);
    connect(_other, &QAbstractButton::clicked, this, &ConnectFailedDialog::other_requested);
}

}  // namespace zephyn
