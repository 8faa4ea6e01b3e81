#include "ui/dialogs/request_dialog.h"

#include <QVBoxLayout>

#include "i18n/i18n.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {}  // namespace

RequestDialog::RequestDialog(QWidget& window, RequestKind kind)
    : kit::Dialog{window,
                  {kit::tr_text(kind == RequestKind::private_ip ? "REQIP_TITLE" : "REQ_TITLE"),
                   kind == RequestKind::private_ip ? kit::glyph::vpn_key : kit::glyph::public_globe}},
      _kind{kind},
      _country{new kit::TextField{kit::tr_text("REQ_CODE_LABEL"), kit::tr_text("REQ_CODE_HINT")}},
      _note{new kit::TextField{kit::tr_text("REQ_REASON_LABEL"), kit::tr_text("REQ_REASON_HINT"),
                               kit::TextField::Kind::multiline}},
      _feedback{kit::label({}, {kit::type::small, kit::type::regular, kit::colour::amber}, true)},
      _cancel{new kit::Button{kit::tr_text("REQ_CANCEL"), kit::Variant::text}},
      _submit{new kit::Button{kit::tr_text("REQ_SUBMIT")}} {
    _country->set_max_length(COUNTRY_MAX_CHARACTERS);
    _country->setAccessibleName(kit::tr_text("REQ_CODE_LABEL"));
    _note->setAccessibleName(kit::tr_text("REQ_REASON_LABEL"));
    _cancel->set_colours(Qt::transparent, kit::colour::muted);
    _feedback->hide();

    auto* hint = kit::label(kit::tr_text(kind == RequestKind::private_ip ? "REQIP_HINT" : "REQ_HINT"),
                            kit::style::secondary, true);
    set_content(kit::column({hint, kit::spacer(10), _country, kit::spacer(8), _note, kit::spacer(4), _feedback}));
    set_panel_width(480);
    set_fill(kit::colour::raised);
    add_action(_cancel, Role::cancel);
    add_action(_submit, Role::default_choice);

    // Enter in the country field reaches the dialog, which presses Submit while it can be pressed.
    connect(_submit, &QAbstractButton::clicked, this, &RequestDialog::submit_requested);
    connect(_cancel, &QAbstractButton::clicked, this, &RequestDialog::cancel_requested);
}

void RequestDialog::show_problem(const QString& text) {
    _submit->set_busy(false);
    _submit->setEnabled(true);
    _feedback->set_colour(kit::colour::amber);
    _feedback->setText(text);
    _feedback->show();
}

void RequestDialog::show_sending() {
    _submit->set_busy(true);
    _feedback->set_colour(kit::colour::accent);
    _feedback->setText(kit::tr_text("REQ_SUBMITTING"));
    _feedback->show();
}

}  // namespace zephyn
