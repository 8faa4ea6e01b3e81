// The outlined text field: a rounded border whose label sits in the border, a hint while empty, and for a
// password a button in the field that reveals and hides what was typed. A multi-line field grows from two to four
// lines and scrolls beyond. UI thread only.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include "ui/widgets/theme.h"

namespace zephyn::kit {

class IconButton;

class TextField : public QWidget {
    Q_OBJECT
public:
    enum class Kind { text, password, multiline };

    TextField(const QString& label, const QString& hint = {}, Kind kind = Kind::text, QWidget* parent = nullptr);

    QString text() const;
    void set_text(const QString& text);
    /// At most this many characters, on a single-line field.
    void set_max_length(int characters);
    void set_border_colour(const QColor& colour);
    /// A message under the field in the error colour; an empty one removes it.
    void set_error(const QString& message);
    /// The reveal button's names for assistive tools and its tool tip, in the active language.
    void set_reveal_names(const QString& show, const QString& hide);
    bool revealed() const { return _edit != nullptr && _edit->echoMode() == QLineEdit::Normal; }
    /// The single-line edit, or null for a multi-line field.
    QLineEdit* edit() const { return _edit; }
    /// The multi-line edit, or null for a single-line field.
    QPlainTextEdit* area() const { return _area; }
    IconButton* reveal_button() const { return _reveal; }

    QSize sizeHint() const override;

Q_SIGNALS:
    /// Enter in a single-line field.
    void submitted();
    void text_changed(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void set_revealed(bool revealed);
    void fit_lines();
    QWidget* input() const;
    QRectF frame_rect() const;

    QString _label;
    QString _show_name = QStringLiteral("Show password");
    QString _hide_name = QStringLiteral("Hide password");
    QString _error;
    QColor _border = colour::border;
    QLineEdit* _edit = nullptr;
    QPlainTextEdit* _area = nullptr;
    IconButton* _reveal = nullptr;
};

}  // namespace zephyn::kit
