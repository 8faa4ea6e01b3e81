#include "ui/widgets/tab_bar.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>

#include "ui/widgets/scroll.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

constexpr int TAB_PADDING = 18;
constexpr int UNDERLINE = 3;

}  // namespace

TabBar::TabBar(const QString& accessible_name, QWidget* parent) : QWidget{parent} {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setAccessibleName(accessible_name);
    setFont(kit::font(type::body, type::semi_bold));
    setFixedHeight(metric::tab_bar_height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int TabBar::add_tab(const QString& label) {
    _labels.push_back(label);
    if (_current < 0) {
        _current = 0;
        setAccessibleDescription(label);
    }
    updateGeometry();
    update();
    return count() - 1;
}

void TabBar::set_current(int index) {
    if (index < 0 || index >= count() || index == _current) return;
    _current = index;
    setAccessibleDescription(_labels[index]);
    update();
    Q_EMIT changed(index);
}

QSize TabBar::sizeHint() const {
    const QFontMetrics metrics{font()};
    int width = 0;
    for (const QString& label : _labels) width += metrics.horizontalAdvance(label) + 2 * TAB_PADDING;
    return {width, metric::tab_bar_height};
}

// Tabs share the width in proportion to their labels, so that the bar spans the window without a scroll.
QRectF TabBar::tab_rect(int index) const {
    const QFontMetrics metrics{font()};
    double natural = 0;
    for (const QString& label : _labels) natural += metrics.horizontalAdvance(label) + 2 * TAB_PADDING;
    const double extra = natural < width() ? (width() - natural) / count() : 0.0;
    const double squeeze = natural > width() ? width() / natural : 1.0;
    double left = 0;
    for (int i = 0; i < index; ++i) {
        left += (metrics.horizontalAdvance(_labels[i]) + 2 * TAB_PADDING) * squeeze + extra;
    }
    const double own = (metrics.horizontalAdvance(_labels[index]) + 2 * TAB_PADDING) * squeeze + extra;
    return {left, 0, own, static_cast<double>(height())};
}

int TabBar::tab_at(QPoint point) const {
    for (int index = 0; index < count(); ++index) {
        if (tab_rect(index).contains(point)) return index;
    }
    return -1;
}

void TabBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF{0, height() - 1.0, static_cast<double>(width()), 1.0}, colour::border);
    painter.setFont(font());
    for (int index = 0; index < count(); ++index) {
        const QRectF box = tab_rect(index);
        const bool chosen = index == _current;
        if (isEnabled() && index == _hovered && !chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour::hover);
            painter.drawRoundedRect(box.adjusted(4, 6, -4, -6), 8, 8);
        }
        QColor content = chosen ? colour::accent : (index == _hovered ? colour::text : colour::muted);
        if (!isEnabled()) content = colour::disabled_text;
        painter.setPen(content);
        painter.drawText(box.adjusted(0, 0, 0, -UNDERLINE), Qt::AlignCenter, _labels[index]);
        if (chosen) {
            const double text_width = QFontMetrics{font()}.horizontalAdvance(_labels[index]) + 16.0;
            const QRectF line{box.center().x() - text_width / 2, box.bottom() - UNDERLINE, text_width, UNDERLINE};
            painter.setPen(Qt::NoPen);
            painter.setBrush(isEnabled() ? colour::accent : colour::disabled_text);
            painter.drawRoundedRect(line, 1.5, 1.5);
            if (shows_focus_ring(*this)) draw_focus_ring(painter, box.adjusted(4, 6, -4, -6), 8);
        }
    }
}

void TabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) set_current(tab_at(event->position().toPoint()));
}

void TabBar::mouseMoveEvent(QMouseEvent* event) {
    const int hovered = tab_at(event->position().toPoint());
    if (hovered != _hovered) {
        _hovered = hovered;
        update();
    }
}

void TabBar::leaveEvent(QEvent* /*event*/) {
    _hovered = -1;
    update();
}

void TabBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left: set_current(_current - 1); break;
        case Qt::Key_Right: set_current(_current + 1); break;
        case Qt::Key_Home: set_current(0); break;
        case Qt::Key_End: set_current(count() - 1); break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TabBar::focusInEvent(QFocusEvent* event) {
    note_focus_reason(*this, event->reason());
    QWidget::focusInEvent(event);
}

Tabs::Tabs(const QString& accessible_name, QWidget* parent)
    : QWidget{parent}, _bar{new TabBar{accessible_name, this}}, _pages{new QStackedWidget{this}} {
    auto* layout = new QVBoxLayout{this};
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_bar);
    layout->addWidget(_pages, 1);
    connect(_bar, &TabBar::changed, this, [this](int index) {
        _build(index);
        _pages->setCurrentIndex(index);
        Q_EMIT changed(index);
    });
    // The keys of a Windows tab control, from anywhere inside the pages as from the bar. They go round, and the
    // focus goes to the bar, with its ring, so that it is not left on a page that is no longer shown.
    const auto step = [this](int direction) {
        if (count() == 0) return;
        _bar->set_current((current() + direction + count()) % count());
        _bar->setFocus(Qt::ShortcutFocusReason);
    };
    const std::pair<QKeyCombination, int> keys[] = {
        {Qt::CTRL | Qt::Key_Tab, 1},
        {Qt::CTRL | Qt::Key_PageDown, 1},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
        // Shift+Tab reaches the program as Backtab.
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
        {Qt::CTRL | Qt::Key_PageUp, -1},
    };
    for (const auto& [key, direction] : keys) {
        auto* shortcut = new QShortcut{QKeySequence{key}, this};
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [step, by = direction] { step(by); });
    }
}

int Tabs::add(const QString& label, QWidget* page, bool scrolls) {
    _pages->addWidget(_wrapped(page, scrolls));
    _makers.emplace_back();
    _scrolls.push_back(scrolls);
    return _bar->add_tab(label);
}

int Tabs::add_lazy(const QString& label, std::function<QWidget*()> make, bool scrolls) {
    // An empty page holds the place until the tab is chosen.
    _pages->addWidget(new QWidget);
    _makers.push_back(std::move(make));
    _scrolls.push_back(scrolls);
    const int index = _bar->add_tab(label);
    if (index == _bar->current()) _build(index);
    return index;
}

QWidget* Tabs::_wrapped(QWidget* page, bool scrolls) const {
    return scrolls ? scroll_area(page) : page;
}

void Tabs::_build(int index) {
    if (index < 0 || index >= static_cast<int>(_makers.size())) return;
    auto& make = _makers[static_cast<std::size_t>(index)];
    if (!make) return;
    const auto build = std::exchange(make, {});
    QWidget* placeholder = _pages->widget(index);
    _pages->insertWidget(index, _wrapped(build(), _scrolls[static_cast<std::size_t>(index)]));
    _pages->removeWidget(placeholder);
    placeholder->deleteLater();
}

}  // namespace zephyn::kit
