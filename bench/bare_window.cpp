// The floor of the start, memory and processor figures: a bare Qt Widgets window of the login screen's size, which
// does nothing until it is ended.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    const QApplication application{argc, argv};
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(450, 640);
    window.show();
    return QApplication::exec();
}
