// The floor of the start, memory and processor figures: a bare Qt Widgets window of the size that it is given (the
// client's main window's), which does nothing until it is ended.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    const QApplication application{argc, argv};
    const QStringList size = QApplication::arguments().mid(1);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.show();
    return QApplication::exec();
}
