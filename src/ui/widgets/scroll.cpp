#include "ui/widgets/scroll.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>

namespace zephyn::kit {
namespace {

// Room kept round the control, so that its focus ring and a little of what surrounds it show too.
constexpr int FOCUS_MARGIN = 24;

// A scroll area scrolls to the focus only when it moves between controls already inside it; one that comes from
// outside (Shift+Tab from the tab bar, say) would stay out of view. So the application's focus events are watched
// once, for all areas.
class FocusFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason &&
                reason != Qt::ActiveWindowFocusReason)
                reveal(static_cast<QWidget*>(watched));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The innermost area first, so that each outer one scrolls to where the inner one has put the control.
    static void reveal(QWidget* focused) {
        for (QWidget* up = focused->parentWidget(); up != nullptr; up = up->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(up);
            if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(focused))
                area->ensureWidgetVisible(focused, FOCUS_MARGIN, FOCUS_MARGIN);
        }
    }
};

}  // namespace

void follow_keyboard_focus() {
    static QPointer<QObject> follower;
    if (follower || QCoreApplication::instance() == nullptr) return;
    follower = new FocusFollower{QCoreApplication::instance()};
    QCoreApplication::instance()->installEventFilter(follower);
}

void take_tab_place(QWidget& holder, QWidget& fresh) {
    const auto stops = [](const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) != 0; };
    QList<QWidget*> moving;
    if (stops(&fresh)) moving.append(&fresh);
    for (QWidget* widget = fresh.nextInFocusChain(); widget != &fresh; widget = widget->nextInFocusChain()) {
        if (fresh.isAncestorOf(widget) && stops(widget)) moving.append(widget);
    }
    // The last stop before the holder that is not inside it, where a control that is being replaced may still be.
    QWidget* before = nullptr;
    for (QWidget* widget = holder.previousInFocusChain(); widget != &holder; widget = widget->previousInFocusChain()) {
        if (!holder.isAncestorOf(widget) && widget->window() == holder.window() && stops(widget)) {
            before = widget;
            break;
        }
    }
    if (before == nullptr) return;
    for (QWidget* widget : moving) {
        QWidget::setTabOrder(before, widget);
        before = widget;
    }
}

QScrollArea* scroll_area(QWidget* content, Qt::ScrollBarPolicy horizontal) {
    follow_keyboard_focus();
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(horizontal);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return area;
}

}  // namespace zephyn::kit
