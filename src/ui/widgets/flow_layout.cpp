#include "ui/widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace zephyn::kit {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout{parent}, _gap{spacing} {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : _items) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    _items.push_back(item);
}

int FlowLayout::count() const {
    return static_cast<int>(_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? _items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = _items[static_cast<std::size_t>(index)];
    _items.erase(_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    return _arrange({0, 0, width, 0}, false);
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : _items) {
        const QSize size = item->sizeHint();
        width += size.width() + (width > 0 ? _gap : 0);
        height = std::max(height, size.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize{margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int line_height = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += line_height + _gap;
            line_height = 0;
        }
        if (apply) item->setGeometry({QPoint{x, y}, size});
        x += size.width() + _gap;
        line_height = std::max(line_height, size.height());
    }
    const QMargins margins = contentsMargins();
    return y + line_height - rect.y() + margins.bottom();
}

QWidget* flow(std::initializer_list<QWidget*> children, int spacing) {
    auto* holder = new QWidget;
    auto* layout = new FlowLayout{spacing, holder};
    for (QWidget* child : children) {
        if (child != nullptr) layout->addWidget(child);
    }
    return holder;
}

}  // namespace zephyn::kit
