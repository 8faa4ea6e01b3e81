#include "ui/widgets/surface.h"

#include <QBoxLayout>
#include <QPainter>

namespace zephyn::kit {
namespace {

// Stands in a list of children for the free space that a layout adds in its place.
class Stretch final : public QWidget {};

void add_children(QBoxLayout& layout, std::initializer_list<QWidget*> children, Qt::Alignment align) {
    for (QWidget* child : children) {
        if (child == nullptr) continue;
        if (dynamic_cast<Stretch*>(child) != nullptr) {
            layout.addStretch(1);
            delete child;
        } else {
            layout.addWidget(child, 0, align);
        }
    }
}

QWidget* line_of(QBoxLayout* layout, std::initializer_list<QWidget*> children, int spacing, Qt::Alignment align) {
    auto* holder = new QWidget;
    holder->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    add_children(*layout, children, align);
    return holder;
}

class Line : public QWidget {
public:
    explicit Line(const QColor& colour) : _colour{colour} {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override { QPainter{this}.fillRect(rect(), _colour); }

private:
    QColor _colour;
};

}  // namespace

Surface::Surface(const Box& box, QWidget* parent) : QWidget{parent}, _box{box} {
    auto* layout = new QVBoxLayout{this};
    layout->setContentsMargins(_box.padding);
    layout->setSpacing(_box.spacing);
}

void Surface::set_border(const QColor& border) {
    _box.border = border;
    update();
}

void Surface::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(_box.border.alpha() == 0 ? QPen{Qt::NoPen} : QPen{_box.border, 1.0});
    painter.setBrush(_box.fill);
    painter.drawRoundedRect(QRectF{rect()}.adjusted(0.5, 0.5, -0.5, -0.5), _box.radius, _box.radius);
}

Surface* card(std::initializer_list<QWidget*> children, const Box& box) {
    auto* result = new Surface{box};
    add_children(*static_cast<QBoxLayout*>(result->layout()), children, {});
    return result;
}

QWidget* column(std::initializer_list<QWidget*> children, int spacing) {
    return line_of(new QVBoxLayout, children, spacing, {});
}

QWidget* row(std::initializer_list<QWidget*> children, int spacing) {
    return line_of(new QHBoxLayout, children, spacing, Qt::AlignVCenter);
}

QWidget* stretch() {
    return new Stretch;
}

QWidget* spacer(int pixels) {
    auto* result = new QWidget;
    result->setFixedHeight(pixels);
    result->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return result;
}

QWidget* gap(int pixels) {
    auto* result = new QWidget;
    result->setFixedWidth(pixels);
    result->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return result;
}

QWidget* divider(const QColor& colour) {
    return new Line{colour};
}

}  // namespace zephyn::kit
