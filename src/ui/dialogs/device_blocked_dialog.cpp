#include "ui/dialogs/device_blocked_dialog.h"

#include "i18n/i18n.h"
#include "ui/widgets/text.h"

namespace zephyn {

DeviceBlockedDialog::DeviceBlockedDialog(QWidget& window)
    : kit::Dialog{window, {kit::tr_text("CONN_DEVICE_BLOCKED_TITLE"), kit::glyph::lock, kit::colour::danger}},
      _later{new kit::Button{kit::tr_text("UPDATE_REQ_LATER"), kit::Variant::text}},
      _unblock{new kit::Button{kit::tr_text("REQUEST_UNBLOCK_BTN")}} {
    set_content(kit::label(kit::tr_text("CONN_DEVICE_BLOCKED"),
                           {kit::type::body, kit::type::regular, kit::colour::soft_text}, true));
    set_fill(kit::colour::surface);
    set_radius(12);
    set_panel_width(460);
    _later->set_colours(Qt::transparent, kit::colour::muted);
    add_action(_later, Role::cancel);
    add_action(_unblock, Role::default_choice);
    connect(_later, &QAbstractButton::clicked, this, &DeviceBlockedDialog::later_requested);
    connect(_unblock, &QAbstractButton::clicked, this, &DeviceBlockedDialog::unblock_requested);
}

}  // namespace zephyn
