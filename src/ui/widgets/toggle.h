// Controls that hold a choice: the switch, the check box and the segmented button. Each toggles by mouse and by
// Space (the switch and the segmented button by Enter too; in a dialog Enter on a check box presses the dialog's
// default, as in Windows), shows hover, focus and disabled looks, and has an accessible name. UI thread only.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <vector>

#include "ui/widgets/theme.h"

namespace zephyn::kit {

/// An on/off switch; `toggled` reports the user's and the program's changes, `clicked` the user's alone.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(const QString& accessible_name, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    QVariantAnimation _knob;
};

/// A check box with its label beside it; `fill` is the colour of the ticked box.
class CheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckBox(const QString& text, const QColor& fill = colour::accent, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QColor _fill;
};

/// A row of exclusive segments, such as the choice between split and full mode. Left and Right move the choice;
/// Space and Enter move it to the next segment that can be chosen, round from the last to the first.
/// `picked` comes for the user's choices only; `set_current` from the program is silent.
class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString text;
        char16_t glyph = 0;
    };

    SegmentedButton(std::vector<Segment> segments, const QString& accessible_name, QWidget* parent = nullptr);

    int current() const { return _current; }
    void set_current(int index);
    /// A segment that is locked shows dimmed and cannot be chosen.
    void set_segment_enabled(int index, bool enabled);

    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QRectF segment_rect(int index) const;
    int segment_at(QPoint point) const;
    void choose(int index);

    std::vector<Segment> _segments;
    std::vector<bool> _enabled;
    int _current = 0;
    int _hovered = -1;
};

}  // namespace zephyn::kit
