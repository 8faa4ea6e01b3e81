#include "ui/shell/page.h"

#include <QBoxLayout>

#include "ui/widgets/dialog.h"
#include "ui/widgets/theme.h"

namespace zephyn {

Page::Page(QWidget* parent) : QWidget{parent}, _layout{new QVBoxLayout{this}} {
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::colour::background);
    setPalette(palette);
}

void Page::set_content(QWidget* content) {
    while (kit::Dialog* dialog = kit::Dialog::top(*this)) dialog->close_dialog();
    if (_content) {
        _layout->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    _content = content;
    if (content == nullptr) return;
    _layout->addWidget(content);
    content->show();
}

}  // namespace zephyn
