// Finds the texts of a screen that show less than they hold, so that a language whose words are longer is caught.
// UI thread only.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <string>
#include <vector>

#include "ui/widgets/button.h"
#include "ui/widgets/theme.h"

namespace zephyn {

/// Every visible label and button under `root` that is narrower, or for wrapped text lower, than its text needs; a
/// label made to be cut with an ellipsis asks for no more than it has. A kit button's preferred width holds a wide
/// padding for looks; its text is whole while a margin of 12 remains on either side of it and its mark.
inline std::vector<std::string> cut_texts(const QWidget& root) {
    constexpr int BUTTON_MARGIN = 12;
    std::vector<std::string> cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) continue;
        const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                            : label->width() >= label->minimumSizeHint().width();
        if (!fits) cut.push_back(label->text().toStdString());
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        int needed = button->sizeHint().width();
        if (qobject_cast<const kit::Button*>(button) != nullptr) {
            needed -= 2 * (kit::metric::button_padding - BUTTON_MARGIN);
        }
        if (button->isVisibleTo(&root) && button->width() < needed) {
            cut.push_back(button->text().toStdString());
        }
    }
    return cut;
}

}  // namespace zephyn
