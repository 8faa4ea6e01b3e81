// Controls that only show something: chips and rounded progress bars. UI thread only.
#pragma once

#include <QWidget>

#include "ui/widgets/theme.h"

namespace zephyn::kit {

struct ChipLook {
    QColor content = colour::accent;
    QColor fill = colour::background;
    QColor border = colour::accent;
    QColor glyph = {};  // the glyph's colour; the content's when not valid
    int pixels = type::caption;
    int weight = type::bold;
    int radius = 4;
    QMargins padding{6, 2, 6, 2};
};

/// A small rounded label, optionally led by a glyph. Its text is plain; its tool tip, when given, is too.
class Chip : public QWidget {
public:
    explicit Chip(const QString& text, const ChipLook& look = {}, char16_t glyph = 0, QWidget* parent = nullptr);

    void set_text(const QString& text);
    QString text() const { return _text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    ChipLook _look;
    char16_t _glyph;
};

/// A bar with rounded ends that shows a share from 0 to 1; values outside are clamped.
class ProgressBar : public QWidget {
public:
    explicit ProgressBar(int height = 6, QWidget* parent = nullptr);

    void set_value(double share);
    double value() const { return _value; }
    void set_colours(const QColor& bar, const QColor& track = colour::track);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _value = 0.0;
    int _height;
    QColor _bar = colour::accent;
    QColor _track = colour::track;
};

}  // namespace zephyn::kit
