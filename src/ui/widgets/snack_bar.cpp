#include "ui/widgets/snack_bar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>

#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn::kit {
namespace {

constexpr int MAX_WIDTH = 560;
constexpr int MARGIN = 16;

}  // namespace

SnackQueue::SnackQueue(QWidget& window, std::chrono::milliseconds duration) : QObject{&window}, _window{&window} {
    _timer.setSingleShot(true);
    _timer.setInterval(duration);
    connect(&_timer, &QTimer::timeout, this, [this] {
        if (_bar) _bar->hide();
        show_next();
    });
    window.installEventFilter(this);

    auto* bar = new Surface{{colour::text, Qt::transparent, 10, QMargins{16, 12, 16, 12}, 0}, &window};
    _text = label({}, {type::body, type::medium, colour::on_accent}, true);
    bar->layout()->addWidget(_text);
    bar->setAccessibleName(QStringLiteral("Notification"));
    bar->hide();
    _bar = bar;
}

SnackQueue::~SnackQueue() {
    if (_window) _window->removeEventFilter(this);
    // The bar is the window's child, so that it is drawn over the window; it goes with the queue all the same.
    delete _bar.data();
}

void SnackQueue::show(const QString& message) {
    _waiting.push_back(message);
    if (!_timer.isActive()) show_next();
}

QString SnackQueue::showing() const {
    return _bar && _bar->isVisible() ? _text->text() : QString{};
}

void SnackQueue::show_next() {
    if (_waiting.empty() || !_bar || !_window) return;
    _text->setText(_waiting.front());
    _waiting.pop_front();
    place();
    _bar->show();
    _bar->raise();
    _timer.start();
}

void SnackQueue::place() {
    const int width = std::min(MAX_WIDTH, _window->width() - 2 * MARGIN);
    _bar->setFixedWidth(width);
    const QMargins padding = _bar->layout()->contentsMargins();
    _bar->setFixedHeight(_text->heightForWidth(width - padding.left() - padding.right()) + padding.top() +
                         padding.bottom());
    _bar->move((_window->width() - width) / 2, _window->height() - _bar->height() - MARGIN);
}

bool SnackQueue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize && _bar && _bar->isVisible()) place();
    // A dialog opened later must not cover the message; it raises itself once it is built, so this comes after.
    if (watched == _window && event->type() == QEvent::ChildAdded && _bar && _bar->isVisible()) {
        QTimer::singleShot(0, _bar, [bar = _bar] {
            if (bar) bar->raise();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zephyn::kit
