// The program's one top-level window. It holds one screen at a time, the login screen or the main window's content,
// with the dialogs and snack bars drawn over it. UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace zephyn {

class Page : public QWidget {
public:
    explicit Page(QWidget* parent = nullptr);

    /// Shows `content` in place of the screen shown, which is deleted; dialogs open over the old screen close.
    void set_content(QWidget* content);
    QWidget* content() const { return _content; }

private:
    QVBoxLayout* _layout;
    QPointer<QWidget> _content;
};

}  // namespace zephyn
