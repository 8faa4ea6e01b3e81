// Snack bars: short messages at the bottom of a window that go away by themselves. One shows at a time; messages
// that come while one shows wait their turn in order. UI thread only; workers post their message to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <deque>

class QLabel;

namespace zephyn::kit {

class SnackQueue : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DURATION{4000};

    /// Messages show over `window`, each for `duration`.
    explicit SnackQueue(QWidget& window, std::chrono::milliseconds duration = DURATION);
    ~SnackQueue() override;

    /// Shows `message` as plain text, now or after those before it.
    void show(const QString& message);

    /// The message on screen, empty when none is.
    QString showing() const;
    std::size_t waiting() const { return _waiting.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_next();
    void place();

    QPointer<QWidget> _window;
    QPointer<QWidget> _bar;
    QLabel* _text = nullptr;
    QTimer _timer;
    std::deque<QString> _waiting;
};

}  // namespace zephyn::kit
