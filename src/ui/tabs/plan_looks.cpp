#include "ui/tabs/plan_looks.h"

#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace zephyn::plan_look {

QColor of(BarLevel level) {
    switch (level) {
        case BarLevel::critical: return kit::colour::danger;
        case BarLevel::warning: return kit::colour::amber;
        case BarLevel::normal: break;
    }
    return kit::colour::accent;
}

QColor of(Badge badge) {
    switch (badge) {
        case Badge::free: return kit::colour::violet;
        case Badge::pro: return kit::colour::accent;
        case Badge::isp_pack: return kit::colour::warning;
        case Badge::other: break;
    }
    return kit::colour::muted;
}

QColor of(StatusLook status) {
    switch (status) {
        case StatusLook::active: return kit::colour::success;
        case StatusLook::expired: return kit::colour::danger;
        case StatusLook::lapsing: return kit::colour::amber;
        case StatusLook::neutral: break;
    }
    return kit::colour::muted;
}

QColor banner(Urgency urgency) {
    return urgency == Urgency::today ? kit::colour::danger : kit::colour::warning;
}

QColor track() {
    return kit::colour::border;
}

void set_text(kit::Label& label, const std::string& text) {
    const QString shown = kit::qt(text);
    label.setText(shown);
    label.setAccessibleName(shown);
}

}  // namespace zephyn::plan_look
