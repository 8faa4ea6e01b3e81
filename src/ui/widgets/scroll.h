// The kit's scroll area, and the rules of the focus that every screen follows: a control that takes the focus by
// keyboard is scrolled into view in each area round it, from whichever side the focus came, and a control that is
// made again keeps its place in the Tab order. UI thread only.
#pragma once

#include <QScrollArea>

namespace zephyn::kit {

/// A frameless, see-through area round `content` that scrolls when the content is taller than the view. The area
/// itself takes no focus: Tab goes to the controls inside it.
QScrollArea* scroll_area(QWidget* content, Qt::ScrollBarPolicy horizontal = Qt::ScrollBarAlwaysOff);

/// Makes every scroll area of the application scroll to the control that takes the focus by keyboard or from the
/// program; a click, a popup and the window's coming back leave the view where it is. Idempotent.
void follow_keyboard_focus();

/// Puts `fresh`, just added inside `holder`, where the holder stands in the Tab order: a widget added later is
/// otherwise reached last, after every control that was made before it.
void take_tab_place(QWidget& holder, QWidget& fresh);

}  // namespace zephyn::kit
