// The containers a screen is composed of: cards, rows, columns, dividers and spacers, so that a screen reads like
// its picture: `kit::card({kit::section_title(...), row, kit::divider(), other_row})`. UI thread only.
#pragma once

#include <QWidget>
#include <initializer_list>

#include "ui/widgets/theme.h"

namespace zephyn::kit {

struct Box {
    QColor fill = colour::raised;
    QColor border = colour::border;
    int radius = metric::radius_card;
    QMargins padding{metric::card_padding, metric::card_padding, metric::card_padding, metric::card_padding};
    int spacing = 8;
};

/// A rounded surface with a 1 px border that paints itself; its layout holds the children.
class Surface : public QWidget {
public:
    explicit Surface(const Box& box, QWidget* parent = nullptr);

    void set_border(const QColor& border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Box _box;
};

/// A card holding `children` in a column.
Surface* card(std::initializer_list<QWidget*> children, const Box& box = {});

/// A column or row of `children` without margins; a null child is skipped. A row centres its children vertically.
QWidget* column(std::initializer_list<QWidget*> children, int spacing = 0);
QWidget* row(std::initializer_list<QWidget*> children, int spacing = 8);

/// A free space that takes the rest of a row, column or card.
QWidget* stretch();

/// A fixed empty space, `pixels` high (and as wide as its column).
QWidget* spacer(int pixels);

/// A fixed empty space, `pixels` wide (and as high as its row).
QWidget* gap(int pixels);

/// A line 1 high across its column.
QWidget* divider(const QColor& colour = colour::border);

}  // namespace zephyn::kit
