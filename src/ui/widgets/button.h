// The kit's buttons, painted by the kit: pill buttons, link-like text buttons and icon buttons. Each shows hover,
// keyboard focus, pressed and disabled looks, is clicked by Space or Enter, and has an accessible name.
// UI thread only.
#pragma once

#include <QAbstractButton>
#include <QTimer>

#include "ui/widgets/icon.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {

enum class Variant {
    filled,    // the accent, for the one main action of a screen
    tonal,     // a quiet filled button, for secondary actions such as logging out
    outlined,  // a border in the accent
    text,      // no surface until hovered
};

/// What the kit's buttons share: Enter clicks them as Space does, and the focus ring shows for the keyboard only.
class Pressable : public QAbstractButton {
public:
    Pressable(const QString& accessible_name, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

class Button : public Pressable {
    Q_OBJECT
public:
    explicit Button(const QString& text, Variant variant = Variant::filled, QWidget* parent = nullptr);

    /// While busy the button shows a spinner beside its text (which the caller may change) and takes no clicks.
    void set_busy(bool busy);
    bool busy() const { return _busy; }

    void set_icon_glyph(char16_t code);
    /// Colours that differ from the variant's, such as a text button in the muted colour.
    void set_colours(const QColor& fill, const QColor& content);
    void set_radius(int radius);
    /// The default action of a dialog, which Enter presses: a button that is not filled shows an accent outline.
    void set_default(bool is_default);
    bool is_default() const { return _default; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Variant _variant;
    QColor _fill;
    QColor _content;
    char16_t _glyph = 0;
    int _radius = -1;
    bool _busy = false;
    bool _default = false;
    int _spin = 0;
    QTimer _spinner;
};

/// A text that acts as a link: accent coloured, underlined while hovered or focused.
class LinkButton : public Pressable {
    Q_OBJECT
public:
    explicit LinkButton(const QString& text, int pixels = type::body_small, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _pixels;
};

/// A round button that shows one glyph; `tooltip` is also its accessible name.
class IconButton : public Pressable {
    Q_OBJECT
public:
    IconButton(char16_t code, const QString& tooltip, const QColor& colour = colour::muted, int pixels = 20,
               QWidget* parent = nullptr);

    void set_glyph(char16_t code);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t _code;
    QColor _colour;
    int _pixels;
};

/// A small help mark that the keyboard reaches as the mouse does: it takes the focus, and a click, Space or Enter
/// shows `help` beside it. A screen reader says "Help: `topic`" and reads `help` as its description.
IconButton* help_button(const QString& topic, const QString& help, int pixels = 14,
                        const QColor& colour = colour::muted);

}  // namespace zephyn::kit
