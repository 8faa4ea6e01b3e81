#include "ui/widgets/picker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/widgets/icon.h"

namespace zephyn::kit {
namespace {

constexpr int BOX_HEIGHT = 48;
constexpr int MAX_VISIBLE_ROWS = 7;
constexpr double FLAG_WIDTH = 22;
constexpr double FLAG_HEIGHT = 14;
constexpr double LOAD_WIDTH = 110;

int option_count(const std::vector<Option>& options) {
    return static_cast<int>(options.size());
}

}  // namespace

void paint_option(QPainter& painter, const QRectF& rect, const Option& option, bool enabled) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    double x = rect.left();
    const double middle = rect.center().y();

    if (!option.flag.isNull()) {
        const QRectF holder{x, middle - FLAG_HEIGHT / 2 - 2, FLAG_WIDTH + 4, FLAG_HEIGHT + 4};
        const QSizeF fitted =
            QSizeF{option.flag.deviceIndependentSize()}.scaled(QSizeF{FLAG_WIDTH, FLAG_HEIGHT}, Qt::KeepAspectRatio);
        const QRectF image{holder.center().x() - fitted.width() / 2, holder.center().y() - fitted.height() / 2,
                           fitted.width(), fitted.height()};
        QPainterPath rounded;
        rounded.addRoundedRect(image, 2, 2);
        painter.setClipPath(rounded);
        if (!enabled) painter.setOpacity(0.4);
        painter.drawPixmap(image, option.flag, QRectF{option.flag.rect()});
        painter.setOpacity(1.0);
        painter.setClipping(false);
        if (option.flag_marked) {
            painter.setPen(QPen{colour::accent, 2.0});
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(holder, 4, 4);
        }
        x = holder.right() + 10;
    }

    double right = rect.right();
    if (option.load) {
        const QRectF track{right - LOAD_WIDTH, middle - 2.5, LOAD_WIDTH, 5};
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour::track);
        painter.drawRoundedRect(track, 2.5, 2.5);
        const double share = std::clamp(*option.load, 0.0, 1.0);
        if (share > 0) {
            painter.setBrush(enabled ? option.load_colour : colour::disabled_text);
            painter.drawRoundedRect(QRectF{track.left(), track.top(), std::max(5.0, LOAD_WIDTH * share), 5}, 2.5, 2.5);
        }
        right = track.left() - 10;
    }
    if (!option.detail.isEmpty()) {
        const QFont detail_font = kit::font(type::body_small);
        const double width = QFontMetricsF{detail_font}.horizontalAdvance(option.detail) + 2;
        painter.setFont(detail_font);
        painter.setPen(enabled ? colour::muted : colour::disabled_text);
        painter.drawText(QRectF{right - width, rect.top(), width, rect.height()}, Qt::AlignVCenter | Qt::AlignRight,
                         option.detail);
        right -= width + 10;
    }

    const QFont name_font = kit::font(type::body, type::medium);
    const QFontMetricsF name_metrics{name_font};
    double badge_width = 0;
    const QFont badge_font = kit::font(type::caption, type::bold);
    if (!option.badge.isEmpty()) badge_width = QFontMetricsF{badge_font}.horizontalAdvance(option.badge) + 14;
    const double room = std::max(0.0, right - x - (badge_width > 0 ? badge_width + 6 : 0));
    const QString name = name_metrics.elidedText(option.text, Qt::ElideRight, room);
    const double name_width = name_metrics.horizontalAdvance(name) + 1;
    painter.setFont(name_font);
    painter.setPen(enabled ? colour::row_text : colour::disabled_text);
    painter.drawText(QRectF{x, rect.top(), name_width, rect.height()}, Qt::AlignVCenter | Qt::AlignLeft, name);

    if (badge_width > 0) {
        const QRectF chip{x + name_width + 6, middle - 9, badge_width, 18};
        painter.setPen(QPen{colour::accent, 1.0});
        painter.setBrush(colour::background);
        painter.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setFont(badge_font);
        painter.setPen(colour::accent);
        painter.drawText(chip, Qt::AlignCenter, option.badge);
    }
    painter.restore();
}

/// The open list: a popup that closes on a pick, on Esc and on a click outside it.
class PickerList : public QWidget {
public:
    explicit PickerList(Picker& picker) : QWidget{&picker, Qt::Popup | Qt::FramelessWindowHint}, _picker{&picker} {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(picker.accessibleName());
        auto* layout = new QVBoxLayout{this};
        layout->setContentsMargins(6, 6, 6, 6);
        _area = new QScrollArea{this};
        _area->setFrameShape(QFrame::NoFrame);
        _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _area->setWidgetResizable(true);
        _area->setFocusPolicy(Qt::NoFocus);
        _rows = new Rows{*this};
        _rows->setObjectName(QStringLiteral("kit_picker_rows"));
        _area->setWidget(_rows);
        _area->viewport()->setAutoFillBackground(false);
        layout->addWidget(_area);
        _highlight = picker.current();
        if (_highlight < 0) step(1);
    }

    int highlighted() const { return _highlight; }

    void highlight(int index) {
        _highlight = index;
        _area->ensureVisible(0, index * OPTION_ROW_HEIGHT + OPTION_ROW_HEIGHT / 2, 0, OPTION_ROW_HEIGHT);
        _rows->update();
    }

    void pick(int index) {
        const auto& options = _picker->options();
        if (index < 0 || index >= option_count(options) || !options[index].enabled) return;
        Picker* picker = _picker;
        close();
        if (picker != nullptr) picker->pick_from_list(index);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter{this};
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen{colour::border, 1.0});
        painter.setBrush(colour::surface);
        painter.drawRoundedRect(QRectF{rect()}.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Down: step(1); break;
            case Qt::Key_Up: step(-1); break;
            case Qt::Key_Home: highlight_first(1); break;
            case Qt::Key_End: highlight_first(-1); break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space: pick(_highlight); break;
            case Qt::Key_Escape:
            case Qt::Key_Tab:
            case Qt::Key_Backtab: close(); break;
            default: event->ignore(); return;
        }
        event->accept();
    }

private:
    class Rows : public QWidget {
    public:
        explicit Rows(PickerList& list) : _list{list} {
            setMouseTracking(true);
            setFixedHeight(option_count(list._picker->options()) * OPTION_ROW_HEIGHT);
        }

    protected:
        void paintEvent(QPaintEvent* /*event*/) override {
            QPainter painter{this};
            painter.setRenderHint(QPainter::Antialiasing);
            const auto& options = _list._picker->options();
            for (int index = 0; index < option_count(options); ++index) {
                const QRectF row{0, index * 1.0 * OPTION_ROW_HEIGHT, 1.0 * width(), 1.0 * OPTION_ROW_HEIGHT};
                if (index == _list._highlight && options[index].enabled) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(faded(colour::accent, 0.12));
                    painter.drawRoundedRect(row.adjusted(0, 1, 0, -1), 8, 8);
                }
                if (index == _list._picker->current()) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(colour::accent);
                    painter.drawRoundedRect(QRectF{row.left() + 2, row.top() + 12, 3, row.height() - 24}, 1.5, 1.5);
                }
                paint_option(painter, row.adjusted(12, 0, -12, 0), options[index], options[index].enabled);
            }
        }

        void mouseMoveEvent(QMouseEvent* event) override {
            const int index = static_cast<int>(event->position().y()) / OPTION_ROW_HEIGHT;
            if (index != _list._highlight) {
                _list._highlight = index;
                update();
            }
        }

        void mouseReleaseEvent(QMouseEvent* event) override {
            if (event->button() == Qt::LeftButton)
                _list.pick(static_cast<int>(event->position().y()) / OPTION_ROW_HEIGHT);
        }

    private:
        PickerList& _list;
    };

    void step(int direction) {
        const auto& options = _picker->options();
        for (int index = _highlight + direction; index >= 0 && index < option_count(options); index += direction) {
            if (options[index].enabled) {
                highlight(index);
                return;
            }
        }
    }

    void highlight_first(int direction) {
        _highlight = direction > 0 ? -1 : option_count(_picker->options());
        step(direction);
    }

    QPointer<Picker> _picker;
    QScrollArea* _area;
    Rows* _rows;
    int _highlight = -1;
};

Picker::Picker(const QString& accessible_name, QWidget* parent) : QWidget{parent} {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessible_name);
    setFixedHeight(BOX_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

Picker::~Picker() {
    if (_list) _list->close();
}

void Picker::set_options(std::vector<Option> options) {
    const QString chosen = current_option() != nullptr ? current_option()->key : QString{};
    _options = std::move(options);
    for (Option& option : _options) {
        if (option.key.isEmpty()) option.key = option.text;
    }
    _current = -1;
    if (!chosen.isEmpty()) set_current_key(chosen);
    if (_list) _list->close();
    update();
}

void Picker::set_current(int index) {
    _current = index >= 0 && index < option_count(_options) ? index : -1;
    setAccessibleDescription(_current >= 0 ? _options[_current].text : QString{});
    update();
}

bool Picker::set_current_key(const QString& key) {
    for (int index = 0; index < option_count(_options); ++index) {
        if (_options[index].key == key) {
            set_current(index);
            return true;
        }
    }
    return false;
}

const Option* Picker::current_option() const {
    return _current >= 0 ? &_options[_current] : nullptr;
}

void Picker::set_placeholder(const QString& text) {
    _placeholder = text;
    update();
}

void Picker::set_border_colour(const QColor& colour) {
    _border = colour;
    update();
}

bool Picker::is_open() const {
    return _list != nullptr && _list->isVisible();
}

QWidget* Picker::list() const {
    return is_open() ? _list.data() : nullptr;
}

void Picker::open_list() {
    if (!isEnabled() || _options.empty() || is_open()) return;
    auto* list = new PickerList{*this};
    _list = list;
    const int rows = std::min(option_count(_options), MAX_VISIBLE_ROWS);
    const int height = rows * OPTION_ROW_HEIGHT + 12;
    QPoint place = mapToGlobal(QPoint{0, this->height() + 4});
    if (const QScreen* screen = this->screen()) {
        if (place.y() + height > screen->availableGeometry().bottom()) place = mapToGlobal(QPoint{0, -height - 4});
    }
    // A list wider than the box shares its right edge.
    const int list_width = std::max(width(), _list_min_width);
    place.rx() -= list_width - width();
    list->setGeometry(QRect{place, QSize{list_width, height}});
    list->show();
    list->setFocus(Qt::PopupFocusReason);
    list->highlight(list->highlighted());
    update();
    connect(list, &QObject::destroyed, this, [this] { update(); });
}

void Picker::pick_from_list(int index) {
    set_current(index);
    setFocus(Qt::PopupFocusReason);
    Q_EMIT picked(index);
}

QSize Picker::sizeHint() const {
    return {260, BOX_HEIGHT};
}

void Picker::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF{rect()}.adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = _border;
    if (!isEnabled()) {
        border = colour::disabled_fill;
    } else if (is_open() || hasFocus()) {
        border = colour::accent;
    } else if (underMouse()) {
        border = border.lighter(150);
    }
    painter.setPen(QPen{border, is_open() || hasFocus() ? 2.0 : 1.0});
    painter.setBrush(underMouse() && isEnabled() ? QColor{0xFF, 0xFF, 0xFF, 0x0A} : QColor{0xFF, 0xFF, 0xFF, 0x05});
    painter.drawRoundedRect(box, 10, 10);

    const QRectF content = box.adjusted(14, 0, -40, 0);
    if (const Option* option = current_option()) {
        Option shown = *option;
        shown.load.reset();  // the closed box names the choice; the bar belongs to the list
        paint_option(painter, content, shown, isEnabled());
    } else {
        painter.setFont(kit::font(type::body));
        painter.setPen(colour::faint);
        painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, _placeholder);
    }
    const QRectF arrow{box.right() - 34, box.center().y() - 11, 22, 22};
    painter.save();
    painter.translate(arrow.center());
    if (is_open()) painter.rotate(180);
    paint_glyph(painter, QRectF{-11, -11, 22, 22}, glyph::expand_more, 22,
                isEnabled() ? colour::muted : colour::disabled_text);
    painter.restore();
    if (shows_focus_ring(*this) && !is_open()) draw_focus_ring(painter, box, 10);
}

void Picker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) open_list();
}

void Picker::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool opens = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F4 ||
                       (key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier) != 0);
    if (opens) {
        open_list();
        event->accept();
        return;
    }
    // Arrows, page keys and letters change nothing on a closed picker: a change of value here starts a connection.
    const bool swallowed = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
                           key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home ||
                           key == Qt::Key_End || !event->text().trimmed().isEmpty();
    if (swallowed) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Picker::focusInEvent(QFocusEvent* event) {
    note_focus_reason(*this, event->reason());
    QWidget::focusInEvent(event);
}

void Picker::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled() && _list) _list->close();
    QWidget::changeEvent(event);
}

}  // namespace zephyn::kit
