// Texts of the kit. Every text is shown as plain text: a label or tool tip never interprets markup, so a name or a
// message from outside shows exactly as it is. UI thread only.
#pragma once

#include <QLabel>
#include <QString>
#include <initializer_list>
#include <string_view>

#include "i18n/i18n.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {

/// A text of the rest of the program, which is UTF-8, as Qt's.
inline QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The key's text in the active language, as Qt's; made at the moment it is shown, so that it follows the language.
inline QString tr_text(std::string_view key) {
    return qt(t(key));
}
inline QString tr_text(std::string_view key, std::initializer_list<NamedValue> values) {
    return qt(t(key, values));
}

struct TextStyle {
    int pixels = type::body;
    int weight = type::regular;
    QColor colour = colour::text;
};

namespace style {
inline const TextStyle body{};
inline const TextStyle secondary{type::small, type::regular, colour::muted};
inline const TextStyle faint{type::caption, type::regular, colour::faint};
inline const TextStyle title{type::title, type::semi_bold, colour::text};
inline const TextStyle headline{type::headline, type::semi_bold, colour::text};
inline const TextStyle row_title{type::body, type::semi_bold, colour::text};
}  // namespace style

/// A label that stays plain text whatever it is given later.
class Label : public QLabel {
public:
    explicit Label(const QString& text, const TextStyle& style = style::body, QWidget* parent = nullptr);

    void set_colour(const QColor& colour);
    /// Cuts the text with an ellipsis when it does not fit, instead of widening the layout.
    void set_elided(bool elided);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _elided = false;
};

/// A text in `style`; `wrap` lets it break onto further lines.
Label* label(const QString& text, const TextStyle& style = style::body, bool wrap = false);

/// The heading above a group of rows: the text upper-cased, small, bold and muted.
Label* section_title(const QString& text);

/// Sets a tool tip that shows `text` literally.
void set_tooltip(QWidget& widget, const QString& text);

}  // namespace zephyn::kit
