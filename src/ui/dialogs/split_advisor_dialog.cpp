#include "ui/dialogs/split_advisor_dialog.h"

#include "i18n/i18n.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn {

SplitAdvisorDialog::SplitAdvisorDialog(QWidget& window)
    : kit::Dialog{window, {kit::tr_text("SPLIT_ADVISOR_TITLE"), kit::glyph::info_outline, kit::colour::accent}},
      _dont_show{new kit::CheckBox{kit::tr_text("SPLIT_ADVISOR_DONT_SHOW")}},
      _keep{new kit::Button{kit::tr_text("SPLIT_ADVISOR_KEEP_SPLIT"), kit::Variant::outlined}},
      _full{new kit::Button{kit::tr_text("SPLIT_ADVISOR_USE_FULL")}} {
    auto* body = kit::label(kit::tr_text("SPLIT_ADVISOR_BODY"),
                            {kit::type::body, kit::type::regular, kit::colour::soft_text}, true);
    set_content(kit::column({body, kit::spacer(12), _dont_show}));
    set_panel_width(500);
    // Esc keeps the mode the user chose, as a cancel leaves things as they were.
    add_action(_keep, Role::cancel);
    add_action(_full, Role::default_choice);
    connect(_keep, &QAbstractButton::clicked, this, &SplitAdvisorDialog::keep_requested);
    connect(_full, &QAbstractButton::clicked, this, &SplitAdvisorDialog::full_requested);
}

}  // namespace zephyn
