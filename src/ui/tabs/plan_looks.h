// The colours in which the plan views show their figures, and a text change that keeps a label's accessible name in
// step. UI thread only.
#pragma once

#include <QColor>
#include <string>

#include "ui/tabs/plan_figures.h"

namespace zephyn::kit {
class Label;
}

namespace zephyn::plan_look {

QColor of(BarLevel level);
QColor of(Badge badge);
QColor of(StatusLook status);
/// The banner of the last week is amber; on the last day and after, red.
QColor banner(Urgency urgency);

/// The empty part of the plan views' bars.
QColor track();

/// Sets `text` as the label's plain text and its name for assistive tools.
void set_text(kit::Label& label, const std::string& text);

}  // namespace zephyn::plan_look
