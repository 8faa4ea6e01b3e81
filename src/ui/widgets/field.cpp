#include "ui/widgets/field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include "ui/widgets/button.h"
#include "ui/widgets/icon.h"

namespace zephyn::kit {
namespace {

constexpr int LABEL_TOP = 8;     // room above the frame for the label that sits in the border
constexpr int ERROR_SPACE = 18;  // room below the frame for the error line
constexpr int INSET = 14;

}  // namespace

TextField::TextField(const QString& label, const QString& hint, Kind kind, QWidget* parent)
    : QWidget{parent}, _label{label} {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);

    // The field paints its own surface; the edit inside is only the text.
    const QString look = QStringLiteral(
                             "{ background: transparent; border: none; padding: 0; color: %1;"
                             " selection-background-color: %2; selection-color: %1; }")
                             .arg(colour::text.name(), faded(colour::accent, 0.35).name(QColor::HexArgb));
    QWidget* typed = nullptr;
    if (kind == Kind::multiline) {
        _area = new QPlainTextEdit{this};
        _area->setPlaceholderText(hint);
        _area->setFrameShape(QFrame::NoFrame);
        _area->setTabChangesFocus(true);
        _area->setStyleSheet("QPlainTextEdit " + look);
        _area->viewport()->setAutoFillBackground(false);
        _area->document()->setDocumentMargin(0);
        _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(_area, &QPlainTextEdit::textChanged, this, [this] {
            fit_lines();
            Q_EMIT text_changed(_area->toPlainText());
        });
        typed = _area;
    } else {
        _edit = new QLineEdit{this};
        _edit->setFrame(false);
        _edit->setPlaceholderText(hint);
        _edit->setStyleSheet("QLineEdit " + look);
        connect(_edit, &QLineEdit::returnPressed, this, &TextField::submitted);
        connect(_edit, &QLineEdit::textChanged, this, &TextField::text_changed);
        typed = _edit;
    }
    setFocusProxy(typed);
    typed->setFont(kit::font(kind == Kind::multiline ? type::body_small : type::input));
    typed->setAccessibleName(label);
    typed->setAccessibleDescription(hint);
    QPalette palette = typed->palette();
    palette.setColor(QPalette::PlaceholderText, colour::faint);
    typed->setPalette(palette);
    typed->installEventFilter(this);

    auto* layout = new QHBoxLayout{this};
    layout->setContentsMargins(INSET, LABEL_TOP + 2, INSET, ERROR_SPACE + 2);
    layout->setSpacing(4);
    layout->addWidget(typed, 1);
    if (kind == Kind::password) {
        _edit->setEchoMode(QLineEdit::Password);
        _reveal = new IconButton{glyph::visibility, _show_name, colour::muted, 20, this};
        _reveal->setFocusPolicy(Qt::TabFocus);
        layout->setContentsMargins(INSET, LABEL_TOP + 2, 6, ERROR_SPACE + 2);
        layout->addWidget(_reveal, 0, Qt::AlignVCenter);
        connect(_reveal, &QAbstractButton::clicked, this, [this] { set_revealed(!revealed()); });
    }
    if (_area != nullptr) {
        layout->setContentsMargins(INSET, LABEL_TOP + 12, INSET, ERROR_SPACE + 10);
        fit_lines();
    } else {
        setFixedHeight(metric::field_height + LABEL_TOP + ERROR_SPACE);
    }
}

QString TextField::text() const {
    return _edit != nullptr ? _edit->text() : _area->toPlainText();
}

void TextField::set_text(const QString& text) {
    if (_edit != nullptr) {
        _edit->setText(text);
    } else {
        _area->setPlainText(text);
    }
}

void TextField::set_max_length(int characters) {
    if (_edit != nullptr) _edit->setMaxLength(characters);
}

QWidget* TextField::input() const {
    return _edit != nullptr ? static_cast<QWidget*>(_edit) : _area;
}

// Two lines at least, four at most; a longer text scrolls.
void TextField::fit_lines() {
    constexpr int MIN_LINES = 2;
    constexpr int MAX_LINES = 4;
    const int lines = std::clamp(_area->document()->lineCount(), MIN_LINES, MAX_LINES);
    const int line_height = QFontMetrics{_area->font()}.lineSpacing();
    const int frame = lines * line_height + 8 + 20;
    setFixedHeight(std::max(metric::field_height, frame) + LABEL_TOP + ERROR_SPACE);
}

void TextField::set_border_colour(const QColor& colour) {
    _border = colour;
    update();
}

void TextField::set_error(const QString& message) {
    _error = message;
    update();
}

void TextField::set_reveal_names(const QString& show, const QString& hide) {
    _show_name = show;
    _hide_name = hide;
    if (_reveal != nullptr) set_revealed(revealed());
}

void TextField::set_revealed(bool revealed) {
    _edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    _reveal->set_glyph(revealed ? glyph::visibility_off : glyph::visibility);
    const QString& name = revealed ? _hide_name : _show_name;
    _reveal->setAccessibleName(name);
    _reveal->setToolTip(Qt::convertFromPlainText(name, Qt::WhiteSpaceNormal));
}

QSize TextField::sizeHint() const {
    return {280, height()};
}

QRectF TextField::frame_rect() const {
    return QRectF{0.5, LABEL_TOP + 0.5, width() - 1.0, height() - LABEL_TOP - ERROR_SPACE - 1.0};
}

void TextField::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = frame_rect();
    const bool focused = input()->hasFocus();
    QColor border = _border;
    if (!isEnabled()) {
        border = colour::disabled_fill;
    } else if (!_error.isEmpty()) {
        border = colour::danger;
    } else if (focused) {
        border = colour::accent;
    } else if (underMouse()) {
        border = border.lighter(150);
    }

    const QFont label_font = kit::font(type::small, type::medium);
    const QFontMetrics metrics{label_font};
    const double label_width = _label.isEmpty() ? 0.0 : metrics.horizontalAdvance(_label) + 8.0;
    const double label_left = INSET - 4.0;

    // The border, with a gap at the top where the label sits.
    QPainterPath outline;
    outline.addRoundedRect(frame, metric::radius_field, metric::radius_field);
    QPainterPath gap;
    gap.addRect(QRectF{label_left, 0, label_width, LABEL_TOP + 2.0});
    painter.setBrush(isEnabled() ? QColor{0xFF, 0xFF, 0xFF, 0x05} : Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.drawPath(outline);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen{border, focused ? 2.0 : 1.0});
    QPainterPath everywhere;
    everywhere.addRect(QRectF{rect()});
    painter.setClipPath(everywhere.subtracted(gap));
    painter.drawPath(outline);
    painter.setClipping(false);

    if (!_label.isEmpty()) {
        painter.setFont(label_font);
        QColor label_colour = focused ? colour::accent : colour::muted;
        if (!_error.isEmpty()) label_colour = colour::danger;
        if (!isEnabled()) label_colour = colour::disabled_text;
        painter.setPen(label_colour);
        painter.drawText(QRectF{label_left + 4, 0, label_width, LABEL_TOP * 2.0}, Qt::AlignLeft | Qt::AlignVCenter,
                         _label);
    }
    if (!_error.isEmpty()) {
        painter.setFont(kit::font(type::small));
        painter.setPen(colour::danger);
        painter.drawText(QRectF{INSET, frame.bottom() + 2, width() - 2.0 * INSET, ERROR_SPACE - 2.0},
                         Qt::AlignLeft | Qt::AlignVCenter, _error);
    }
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void TextField::mousePressEvent(QMouseEvent* event) {
    input()->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TextField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

}  // namespace zephyn::kit
