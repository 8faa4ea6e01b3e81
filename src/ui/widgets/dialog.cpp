#include "ui/widgets/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

#include "ui/widgets/button.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/text.h"

namespace zephyn::kit {
namespace {

constexpr const char* OPEN_ORDER = "zephyn_dialog_order";
constexpr int PANEL_PADDING = 24;

// Whether an action can be pressed now: a busy button takes no press, by key as by mouse.
bool pressable(const QAbstractButton* action) {
    if (action == nullptr || !action->isVisible() || !action->isEnabled()) return false;
    const auto* button = qobject_cast<const Button*>(action);
    return button == nullptr || !button->busy();
}

bool takes_text(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
}

// Open dialogs are numbered, so that the top one is found without a list that could outlive them.
int next_order() {
    static int order = 0;
    return ++order;
}

class Panel : public QWidget {
public:
    Panel(const QColor* fill, const int* radius, QWidget* parent) : QWidget{parent}, _fill{fill}, _radius{radius} {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter{this};
        painter.setRenderHint(QPainter::Antialiasing);
        // A soft shadow under the panel, then the panel.
        for (int ring = 6; ring >= 1; --ring) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor{0, 0, 0, 10});
            painter.drawRoundedRect(QRectF{rect()}.adjusted(6 - ring, 8 - ring, ring - 6, ring - 4), *_radius + ring,
                                    *_radius + ring);
        }
        const QRectF box = QRectF{rect()}.adjusted(6.5, 6.5, -6.5, -6.5);
        painter.setBrush(*_fill);
        painter.setPen(QPen{colour::border, 1.0});
        painter.drawRoundedRect(box, *_radius, *_radius);
    }

private:
    const QColor* _fill;
    const int* _radius;
};

}  // namespace

Dialog::Dialog(QWidget& window, Title title, QWidget* content)
    : QWidget{&window}, _window{&window}, _panel{new Panel{&_fill, &_radius, this}} {
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title.text);
    hide();

    _panel->setAccessibleName(title.text);
    _panel->setMinimumWidth(metric::dialog_min_width);
    _panel->setMaximumWidth(std::max(metric::dialog_min_width, window.width() - 48));
    _body = new QVBoxLayout{_panel};
    _body->setContentsMargins(PANEL_PADDING + 6, PANEL_PADDING + 4, PANEL_PADDING + 6, PANEL_PADDING);
    _body->setSpacing(16);

    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(8);
    if (title.glyph != 0) title_row->addWidget(new IconView{title.glyph, 22, title.glyph_colour});
    title_row->addWidget(label(title.text, style::title, true), 1);
    _body->addLayout(title_row);

    _actions = new QHBoxLayout;
    _actions->setSpacing(8);
    _actions->addStretch(1);
    _body->addLayout(_actions);
    if (content != nullptr) set_content(content);

    window.installEventFilter(this);
}

void Dialog::set_content(QWidget* content) {
    if (_content != nullptr) _content->deleteLater();
    _content = content;
    _body->insertWidget(1, content);
}

void Dialog::add_action(QAbstractButton* action, Role role) {
    _actions->addWidget(action);
    if (role == Role::default_choice) {
        _default = action;
        if (auto* button = qobject_cast<Button*>(action)) button->set_default(true);
    } else if (role == Role::cancel) {
        _cancel = action;
    }
}

void Dialog::set_panel_width(int width) {
    _panel->setFixedWidth(width + 12);
}

void Dialog::set_fill(const QColor& fill) {
    _fill = fill;
    _panel->update();
}

void Dialog::set_radius(int radius) {
    _radius = radius;
    _panel->update();
}

void Dialog::open() {
    _focus_before = QApplication::focusWidget();
    _focus_before_ringed = _focus_before && shows_focus_ring(*_focus_before);
    setProperty(OPEN_ORDER, next_order());
    _open = true;
    setGeometry(_window->rect());
    show();
    raise();
    _panel->adjustSize();
    _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
    // The dialog holds the focus itself until one of its controls takes it, with the ring that shows where Enter
    // and Space will act: its first field if it asks for text, else its default action, else its first control.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
    const QList<QWidget*> chain = _focus_chain();
    const auto field = std::ranges::find_if(chain, takes_text);
    if (field != chain.end()) {
        (*field)->setFocus(Qt::TabFocusReason);
    } else if (pressable(_default)) {
        _default->setFocus(Qt::TabFocusReason);
    } else {
        focusNextPrevChild(true);
    }
}

void Dialog::close_dialog() {
    if (!_open) return;
    _open = false;
    hide();
    // The control behind shows its ring again if it had it: the user goes on by keyboard where they were.
    if (_focus_before) _focus_before->setFocus(_focus_before_ringed ? Qt::TabFocusReason : Qt::OtherFocusReason);
    Q_EMIT closed();
    deleteLater();
}

Dialog* Dialog::top(QWidget& window) {
    Dialog* found = nullptr;
    for (Dialog* dialog : window.findChildren<Dialog*>(Qt::FindDirectChildrenOnly)) {
        if (!dialog->_open) continue;
        if (found == nullptr || dialog->property(OPEN_ORDER).toInt() > found->property(OPEN_ORDER).toInt())
            found = dialog;
    }
    return found;
}

void Dialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter{this}.fillRect(rect(), colour::scrim);
}

// A press on the dimmed window is taken and dropped: it neither closes the dialog nor reaches what lies behind.
void Dialog::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

// The keys that the focused control left: Enter that a field or a check box did not take, and Esc.
void Dialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && pressable(_default)) {
        _default->click();
    } else if (key == Qt::Key_Escape && _cancel) {
        if (pressable(_cancel)) _cancel->click();
    } else if (key == Qt::Key_Escape && _closes_on_escape) {
        close_dialog();
    }
    event->accept();
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize && _open) {
        setGeometry(_window->rect());
        _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

// The dialog's own controls that Tab stops at, in the window's focus order.
QList<QWidget*> Dialog::_focus_chain() const {
    QList<QWidget*> chain;
    for (QWidget* widget : _panel->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(_panel) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            widget->focusProxy() == nullptr)
            chain.append(widget);
    }
    if (chain.isEmpty()) return chain;
    // Order the chain as the window's own focus order has it, which follows creation and setTabOrder.
    QList<QWidget*> ordered;
    QWidget* walker = _window;
    for (int guard = 0; guard < 10000; ++guard) {
        walker = walker->nextInFocusChain();
        if (walker == _window) break;
        if (chain.contains(walker)) ordered.append(walker);
    }
    return ordered.isEmpty() ? chain : ordered;
}

// Tab and Backtab cycle through the dialog's own controls and never reach the window behind it.
bool Dialog::focusNextPrevChild(bool next) {
    const QList<QWidget*> ordered = _focus_chain();
    if (ordered.isEmpty()) return true;
    const int at = static_cast<int>(ordered.indexOf(QApplication::focusWidget()));
    const int count = static_cast<int>(ordered.size());
    const int target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : -1) + count) % count;
    ordered[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void close_top_dialog(QWidget& window) {
    if (Dialog* dialog = Dialog::top(window)) dialog->close_dialog();
}

}  // namespace zephyn::kit
